// libFuzzer target: any body POSTed to /api/config. The answer is 200 or
// 400 with its line feed; after a 200 the settings file reads back as a JSON
// object holding the merged values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json.h"
#include "fuzz_files.h"
#include "platform/platform.h"
#include "shell/config.h"
#include "shell/config_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  namespace http = calvora::shell::http;
  static const std::string path = calvora::fuzz::scratchPath("config.json");
  std::remove(path.c_str());

  calvora::shell::Request req{http::verb::post, "/api/config", 11};
  req.body().assign(reinterpret_cast<const char *>(data), size);
  calvora::shell::Response res;
  calvora::shell::handleConfig(path, "https://central.test/api/scan.php", req, res);

  const std::string &body = res.body();
  if (body.empty() || body.back() != '\n') std::abort();
  if (res.result() == http::status::bad_request) return 0;
  if (res.result() != http::status::ok) std::abort();
  auto text = calvora::platform::readWholeFile(path, 1 << 20);
  if (!text) std::abort();
  auto doc = calvora::json::parseDocument(*text);
  if (!doc || !doc->is_object() || doc->size() != 5) std::abort();
  const calvora::shell::Config cfg = calvora::shell::loadConfig(path);
  if (cfg.ApiURL.empty() || cfg.SNMPCommunity.empty()) std::abort();
  return 0;
}
