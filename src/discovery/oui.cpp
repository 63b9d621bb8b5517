// Vendor table: built once, on first use, from the text compiled into the
// program, then only read.
#include "discovery/oui.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "common/resources.h"

namespace calvora {

namespace {

std::once_flag gOuiOnce;
std::unordered_map<std::string, std::string> gOuiTable; // filled once under gOuiOnce, then read-only

// Fills gOuiTable from "KEY\tName\n" lines. A line longer than the reader's
// buffer ends the reading; lines without a TAB are skipped.
void chargerOuiTable() {
  gOuiTable.reserve(kOuiTableRoom);
  std::string_view text = resources::ouiData();
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > kOuiMaxLine) break;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    gOuiTable.insert_or_assign(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
}

} // namespace

std::string lookupFabricant(std::string_view mac) {
  static constexpr std::string_view kInconnu = "Inconnu";
  if (mac.empty()) return std::string(kInconnu);
  std::call_once(gOuiOnce, chargerOuiTable);

  std::string text(mac);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    if (c == '-') return ':';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  std::string key;
  std::size_t start = 0;
  for (int piece = 0; piece < 3; ++piece) {
    const auto colon = text.find(':', start);
    if (colon == std::string::npos && piece < 2) return std::string(kInconnu); // fewer than three pieces
    key += text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon + 1;
  }
  const auto it = gOuiTable.find(key);
  return it == gOuiTable.end() ? std::string(kInconnu) : it->second;
}

} // namespace calvora
