/*
 * Converts a time_t to local broken-down time with the reentrant localtime_r.
 */
#include <ctime>

#include "platform/platform.h"

namespace calvora::platform {

std::tm localTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

} // namespace calvora::platform
