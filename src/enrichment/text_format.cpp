#include "enrichment/text_format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace calvora {
namespace {

bool estEspaceAscii(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The Unicode space characters above U+007F, as UTF-8.
constexpr std::array<std::string_view, 18> kEspacesUnicode = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kEspaceIdeographique = "\xE3\x80\x80";

// Length of the white-space character that starts (or ends) `s`, 0 if none.
std::size_t espaceEnTete(std::string_view s) {
  if (s.empty()) return 0;
  if (estEspaceAscii(s.front())) return 1;
  if (s.starts_with(kEspaceIdeographique)) return kEspaceIdeographique.size();
  for (std::string_view e : kEspacesUnicode)
    if (s.starts_with(e)) return e.size();
  return 0;
}

std::size_t espaceEnQueue(std::string_view s) {
  if (s.empty()) return 0;
  if (estEspaceAscii(s.back())) return 1;
  // A complete UTF-8 sequence at the end starts with its lead byte, so a
  // suffix match cannot be the tail of a longer character.
  if (s.ends_with(kEspaceIdeographique)) return kEspaceIdeographique.size();
  for (std::string_view e : kEspacesUnicode)
    if (s.ends_with(e)) return e.size();
  return 0;
}

} // namespace

std::string_view trimEspaces(std::string_view s) {
  while (std::size_t n = espaceEnTete(s))
    s.remove_prefix(n);
  while (std::size_t n = espaceEnQueue(s))
    s.remove_suffix(n);
  return s;
}

std::string ecritureFixe(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0) return {};
  // 1e308 in fixed notation needs 309 digits, plus sign, point and decimals.
  std::array<char, 400> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return {};
  return std::string(buf.data(), end);
}

} // namespace calvora
