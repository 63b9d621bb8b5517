// How a secret setting stands in config.json: sealed by the platform's
// per-user data protection, then base64 behind a mark that tells it from a
// plain value written by hand or by an older agent.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace calvora::shell {

inline constexpr std::string_view kSealedMark = "sealed:";

// The stored form of `plain`; "" stays "".
Result<std::string> sealValue(std::string_view plain);

// The clear value of a stored one: a value without the mark is returned
// unchanged; a sealed value that cannot be unsealed (another user or
// machine, damaged text) gives "".
std::string unsealValue(std::string_view stored);

} // namespace calvora::shell
