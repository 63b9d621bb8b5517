// TODO(enrichment)
#include "enrichment/enrich.h"

namespace calvora {
void enrichirEquipement(Equipement&, const std::string&, const std::string&, const std::string&) {}
} // namespace calvora
