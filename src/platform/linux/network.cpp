// TODO(discovery): getifaddrs, iputils ping, /proc/net/arp, getnameinfo.
#include "platform/platform.h"

namespace calvora::platform {
Result<std::vector<InterfaceAddress>> interfaceAddresses() { return Error("non implémenté"); }
bool pingOnce(const std::string&) { return false; }
Result<std::vector<std::string>> arpCacheLines() { return Error("non implémenté"); }
Result<std::string> reverseLookup(const std::string&) { return Error("non implémenté"); }
} // namespace calvora::platform
