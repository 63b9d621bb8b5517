// libFuzzer target: any datagram given to the SSDP reply parser, the reply
// rule (twice from one address, once from another) and the merge into a
// device list, as the SSDP stage handles what it receives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "discovery/ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The stage reads at most one buffer's worth of each datagram.
  if (size > calvora::ssdp::kTailleTampon) return -1;
  const std::string_view datagram(reinterpret_cast<const char *>(data), size);
  auto head = calvora::analyserReponseSSDP(datagram);
  if (!head) return 0;

  calvora::ReponsesSSDP m;
  calvora::retenirReponse(m, "10.0.0.1", calvora::EnteteSSDP{});
  calvora::retenirReponse(m, "10.0.0.1", *head);
  calvora::retenirReponse(m, "10.0.0.2", *head);
  calvora::retenirReponse(m, "10.0.0.2", calvora::EnteteSSDP{});
  if (m.size() != 2 || m.at("10.0.0.2")->Server != head->Server) std::abort();

  std::vector<calvora::Equipement> devices(3);
  devices[0].IP = "10.0.0.1", devices[0].Type = "inconnu";
  devices[1].IP = "10.0.0.2", devices[1].Type = "pc";
  devices[2].IP = "10.0.0.3", devices[2].Type = "inconnu";
  calvora::enrichirAvecSSDP(devices, m);
  if (devices[1].Type != "pc" || !devices[2].Specs.empty()) std::abort();
  return 0;
}
