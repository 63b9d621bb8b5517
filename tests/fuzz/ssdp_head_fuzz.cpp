// libFuzzer target: any datagram given to the SSDP reply parser and to the
// reply rule. Built and run by scripts/test.d/fuzz_ssdp.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char *>(data), size);
  if (auto head = calvora::analyserReponseSSDP(datagram)) {
    calvora::ReponsesSSDP m;
    calvora::retenirReponse(m, "10.0.0.1", *head);
    calvora::retenirReponse(m, "10.0.0.1", *head);
  }
  return 0;
}
