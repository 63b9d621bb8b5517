// libFuzzer target: any text given to the ARP listing parser as lines, then
// every entry through the address filter. An entry's MAC always has the
// 17-character colon form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  for (const auto &[ip, mac] : calvora::parseArpLines(lines)) {
    if (mac.size() != 17 || mac.find('-') != std::string::npos) std::abort();
    calvora::estAdresseUtile(ip, mac);
  }
  return 0;
}
