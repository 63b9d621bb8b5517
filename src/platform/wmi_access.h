// Access to Windows Management Instrumentation on a remote PC. Only the
// Windows build has WMI; elsewhere every query fails.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace calvora::platform {

struct WmiConnection {
  std::string server;    // the PC's IP address
  std::string nameSpace; // "root\\cimv2"
  bool withCredentials = false; // false: server and namespace only
  std::string user;
  std::string password;
};

// One property value of a row: NULL, a text or an unsigned number. Through
// the scripting interface CIM uint64 properties (TotalPhysicalMemory, Size,
// FreeSpace) arrive as decimal text; readers accept both forms.
using WmiValue = std::variant<std::monostate, std::string, std::uint64_t>;

// One row: the values of the requested properties, in the order requested.
using WmiRow = std::vector<WmiValue>;

// Runs one WQL query on its own connection (COM initialised and released on
// the calling thread) and reads the named properties of every row. A row
// that lacks one of the properties makes the whole query fail.
Result<std::vector<WmiRow>> wmiQuery(const WmiConnection& conn, const std::string& wql,
                                     const std::vector<std::string>& properties);

} // namespace calvora::platform
