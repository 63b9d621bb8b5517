/*
 * Converts secret settings between clear text and their stored form. sealValue has the platform
 * seal the bytes and puts their base64 behind kSealedMark. unsealValue reverses this, returns
 * unmarked text as it is, and gives an empty string when decoding or unsealing fails.
 */
#include "shell/secret_value.h"

#include <boost/beast/core/detail/base64.hpp>

#include "platform/platform.h"

namespace calvora::shell {

namespace base64 = boost::beast::detail::base64;

Result<std::string> sealValue(std::string_view plain) {
  if (plain.empty()) return std::string();
  auto sealed = platform::sealSecret(plain);
  if (!sealed) return sealed.error();
  std::string out(kSealedMark);
  const std::size_t start = out.size();
  // encoded_size is the full padded length, so 5 sealed bytes give 8 characters. Resizing to n
  // afterwards keeps only what encode wrote.
  out.resize(start + base64::encoded_size(sealed->size()));
  const std::size_t n = base64::encode(out.data() + start, sealed->data(), sealed->size());
  out.resize(start + n);
  return out;
}

std::string unsealValue(std::string_view stored) {
  if (!stored.starts_with(kSealedMark)) return std::string(stored);
  const std::string_view text = stored.substr(kSealedMark.size());
  std::string bytes(base64::decoded_size(text.size()), '\0');
  const auto [written, read] = base64::decode(bytes.data(), text.data(), text.size());
  // Decoding stops at the padding or at the first foreign character: only
  // padding may follow.
  if (text.find_first_not_of('=', read) != std::string_view::npos || text.size() - read > 2)
    return std::string();
  // decoded_size only gave an upper bound, so the buffer is cut to the bytes actually written
  // before unsealing.
  bytes.resize(written);
  auto plain = platform::unsealSecret(bytes);
  return plain ? std::move(plain).value() : std::string();
}

} // namespace calvora::shell
