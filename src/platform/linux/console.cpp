// Linux terminals take UTF-8 as it is: nothing to prepare.
#include "platform/platform.h"

namespace calvora::platform {

void prepareConsole() {}

} // namespace calvora::platform
