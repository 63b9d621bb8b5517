// The console shows UTF-8 text as written (the banner has accented letters).
#include <windows.h>

#include "platform/platform.h"

namespace calvora::platform {

void prepareConsole() { ::SetConsoleOutputCP(CP_UTF8); }

} // namespace calvora::platform
