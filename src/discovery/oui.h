// Vendor table: MAC prefix -> vendor short name, compiled into the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calvora {

// Room made in the table before it is filled (above the registry's rows).
inline constexpr std::size_t kOuiTableRoom = 35000;
// The table's line reader takes lines up to this length.
inline constexpr std::size_t kOuiMaxLine = 1 << 20;

// Short vendor name of a MAC address, or "Inconnu". The first call with a
// non-empty MAC builds the table (once, whatever the number of callers).
std::string lookupFabricant(std::string_view mac);

} // namespace calvora
