// Vendor table: MAC prefix -> vendor short name, compiled into the program.
#pragma once

#include <string>
#include <string_view>

namespace calvora {

// Short vendor name of a MAC address, or "Inconnu".
std::string lookupFabricant(std::string_view mac);

} // namespace calvora
