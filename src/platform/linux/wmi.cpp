// WMI exists only on Windows.
#include "platform/wmi_access.h"

namespace calvora::platform {
Result<std::vector<WmiRow>> wmiQuery(const WmiConnection&, const std::string&, const std::vector<std::string>&) {
  return Error("WMI n'est pas disponible sur ce système");
}
} // namespace calvora::platform
