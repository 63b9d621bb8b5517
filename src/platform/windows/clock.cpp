/*
 * Converts a calendar time to local broken-down time through localtime_s, the thread-safe form.
 */
#include <ctime>

#include "platform/platform.h"

namespace calvora::platform {

std::tm localTime(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);
  return local;
}

} // namespace calvora::platform
