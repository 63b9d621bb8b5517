// TODO(discovery): vendor table.
#include "discovery/oui.h"

namespace calvora {
std::string lookupFabricant(std::string_view) { return "Inconnu"; }
} // namespace calvora
