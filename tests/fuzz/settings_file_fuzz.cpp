// libFuzzer target: any bytes as config.json. Loading never fails, and what
// it gives survives a save and a second load unchanged (secrets sealed on
// the way, the file readable back as JSON).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_files.h"
#include "shell/config.h"

namespace {
bool same(const calvora::shell::Config &a, const calvora::shell::Config &b) {
  return a.ApiURL == b.ApiURL && a.ApiKey == b.ApiKey && a.SNMPCommunity == b.SNMPCommunity &&
         a.WMIUser == b.WMIUser && a.WMIPassword == b.WMIPassword;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string input = calvora::fuzz::scratchPath("input.json");
  static const std::string saved = calvora::fuzz::scratchPath("saved.json");
  calvora::fuzz::writeFile(input, data, size);
  const calvora::shell::Config loaded = calvora::shell::loadConfig(input);
  if (!calvora::shell::saveConfig(loaded, saved)) std::abort();
  if (!same(calvora::shell::loadConfig(saved), loaded)) std::abort();
  return 0;
}
