// TODO(shell): executable path, files, atomic owner-only writes.
#include "platform/platform.h"

namespace calvora::platform {
Result<std::string> executablePath() { return Error("non implémenté"); }
std::string parentFolder(const std::string&) { return ""; }
std::string joinPath(const std::string& f, const std::string& n) { return f.empty() ? n : f + "/" + n; }
Result<std::string> readWholeFile(const std::string&) { return Error("non implémenté"); }
Status writeFileAtomically(const std::string&, std::string_view) { return Error("non implémenté"); }
} // namespace calvora::platform
