/*
 * Writes one device as a JSON object through the Writer, members in fixed order, with specs only
 * when non-empty.
 */
#include "discovery/equipement.h"

namespace calvora {

void writeEquipement(json::Writer& w, const Equipement& e) {
  w.beginObject()
      .member("type", e.Type)
      .member("ip", e.IP)
      .member("mac", e.MAC)
      .member("fabricant", e.Fabricant)
      .member("hostname", e.Hostname)
      .member("os", e.OS);
  if (!e.Specs.empty()) w.key("specs").stringMap(e.Specs);
  w.endObject();
}

} // namespace calvora
