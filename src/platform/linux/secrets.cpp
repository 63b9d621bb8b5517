// TODO(shell): libsodium secretbox with a per-user key.
#include "platform/platform.h"

namespace calvora::platform {
Result<std::string> sealSecret(std::string_view) { return Error("non implémenté"); }
Result<std::string> unsealSecret(std::string_view) { return Error("non implémenté"); }
} // namespace calvora::platform
