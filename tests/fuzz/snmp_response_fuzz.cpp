// libFuzzer target: any datagram given to the SNMP response decoder, then
// every decoded variable through the value-to-text conversion, the toner
// percentage and the device record's JSON form, as a device's reply would go.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/equipement.h"
#include "enrichment/snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto reponse = calvora::snmp::decoderReponse(std::span(data, size));
  if (!reponse) return 0;
  calvora::Equipement e;
  std::string precedent;
  for (const auto &v : reponse->variables) {
    if (v.oid.empty() || v.oid.front() != '.') std::abort();
    std::string texte = calvora::pduToString(v.valeur, v.type);
    calvora::calculerPourcentageToner(precedent, texte);
    calvora::calculerPourcentageToner(texte, precedent);
    e.Specs[v.oid] = texte;
    precedent = std::move(texte);
  }
  calvora::json::Writer w;
  calvora::writeEquipement(w, e);
  if (!calvora::json::parseDocument(w.str())) std::abort(); // what we write must read back
  return 0;
}
