// TODO(ssdp)
#include "discovery/ssdp.h"

namespace calvora {
ReponsesSSDP DecouvrirSSDP(std::chrono::milliseconds) { return {}; }
void enrichirAvecSSDP(std::vector<Equipement>&, const ReponsesSSDP&) {}
} // namespace calvora
