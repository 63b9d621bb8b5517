// The ARP table: the line pattern, the listing's parser and the filter of
// broadcast and multicast entries.
#include <algorithm>
#include <charconv>
#include <regex>

#include "discovery/scanner.h"

namespace calvora {

namespace {

// "  IP  MAC-with-dashes  typeword", anchored at the start of the line only.
// The classes are spelled out in ASCII: std::regex's \s would also take a
// vertical tab and \w follows the locale.
#define WS "[ \\t\\r\\n\\f]"
const std::regex kArpLine("^" WS "*([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)" WS "+([0-9a-fA-F-]{17})" WS
                          "+([A-Za-z0-9_]+)");
#undef WS

std::string upperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
  return s;
}

} // namespace

std::optional<std::pair<std::string, std::string>> parseArpLine(std::string_view line) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(line.begin(), line.end(), m, kArpLine)) return std::nullopt;
  std::string mac = m[2].str();
  std::replace(mac.begin(), mac.end(), '-', ':');
  return std::pair{m[1].str(), std::move(mac)};
}

ArpMap parseArpLines(const std::vector<std::string> &lines) {
  ArpMap map;
  for (const auto &line : lines) {
    if (auto entry = parseArpLine(line)) map[std::move(entry->first)] = std::move(entry->second);
  }
  return map;
}

Result<ArpMap> readArpTable() {
  auto lines = platform::arpCacheLines();
  if (!lines) return lines.error();
  return parseArpLines(*lines);
}

bool estAdresseUtile(const std::string &ip, const std::string &mac) {
  const std::string upper = upperAscii(mac);
  if (upper == "FF:FF:FF:FF:FF:FF") return false;
  if (upper.starts_with("01:00:5E")) return false;

  if (std::count(ip.begin(), ip.end(), '.') != 3) return true;
  const std::string_view first(ip.data(), ip.find('.'));
  int octet = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), octet);
  if (ec != std::errc() || end != first.data() + first.size()) octet = 0;
  if (octet >= 224 && octet <= 239) return false;
  return ip != "255.255.255.255";
}

} // namespace calvora
