// Vendor table: built once, on first use, from the text compiled into the
// program, then only read.
//
// The table is one flat array of (key, name) views into that text, ordered
// by key: no copy of a key or a name, and a single allocation. A hash map
// of some 33,000 heap nodes took five times as long to build, most of it in
// first-touch page faults.
#include "discovery/oui.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "common/resources.h"

namespace calvora {

namespace {

using OuiEntry = std::pair<std::string_view, std::string_view>; // key, short name

std::once_flag gOuiOnce;
std::vector<OuiEntry> gOuiTable; // filled once under gOuiOnce, then read-only; ordered by key

bool keyLess(const OuiEntry &a, const OuiEntry &b) { return a.first < b.first; }

// Fills gOuiTable from "KEY\tName\n" lines. A line longer than the reader's
// buffer ends the reading; lines without a TAB are skipped. Entries of a
// repeated key stay in line order, so the last one is the one looked up.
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
    gOuiTable.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // The compiled-in text is in key order already; any other text is sorted.
  if (!std::is_sorted(gOuiTable.begin(), gOuiTable.end(), keyLess)) {
    std::stable_sort(gOuiTable.begin(), gOuiTable.end(), keyLess);
  }
}

// The name of the last line with this key, if any.
const std::string_view *findName(std::string_view key) {
  const auto after = std::upper_bound(gOuiTable.begin(), gOuiTable.end(), OuiEntry{key, {}}, keyLess);
  if (after == gOuiTable.begin() || std::prev(after)->first != key) return nullptr;
  return &std::prev(after)->second;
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
  const std::string_view *name = findName(key);
  return std::string(name ? *name : kInconnu);
}

} // namespace calvora
