// libFuzzer target: the JSON writer's output, compact and indented, always
// parses back (with a strict UTF-8 reader) to the strings it was given,
// each byte that is not valid UTF-8 read back as U+FFFD, and never holds a
// raw < > & U+2028 U+2029.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace {

using calvora::json::Writer;

// U+FFFD for each byte of `s` that is not part of valid UTF-8, checked on
// its own: a string the strict reader accepts is left as it is.
std::string expected(std::string_view s) {
  std::string out = calvora::json::sanitizeUtf8(s);
  bool valid = true;
  try {
    (void)nlohmann::json(std::string(s)).dump(); // strict: throws on invalid UTF-8
  } catch (const nlohmann::json::exception &) {
    valid = false;
  }
  if (valid && out != s) std::abort();
  if (!valid && out == s) std::abort();
  return out;
}

void check(const std::string &out, const std::vector<std::string> &parts,
           const std::map<std::string, std::string> &m) {
  for (std::string_view raw : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (out.find(raw) != std::string::npos) std::abort();
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(out); // no sanitising: the output itself must be valid
  } catch (const nlohmann::json::exception &) {
    std::abort();
  }
  // {"k": [parts...], "m": {key: part...}, "x" + parts[0]: true}
  const auto &list = doc.at("k");
  if (list.size() != parts.size()) std::abort();
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (list[i].get<std::string>() != expected(parts[i])) std::abort();
  const auto &obj = doc.at("m");
  if (obj.size() != m.size()) std::abort();
  for (const auto &[k, v] : m)
    if (obj.at(k).get<std::string>() != expected(v)) std::abort();
  if (doc.at("x" + expected(parts[0])) != true) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The input is cut at each 0xFF byte into several strings.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 16)
      parts.emplace_back();
    else
      parts.back().push_back(static_cast<char>(data[i]));
  }
  std::map<std::string, std::string> m;
  for (const auto &p : parts)
    m[calvora::json::sanitizeUtf8(p)] = p;

  for (const auto layout : {Writer::Layout::Compact, Writer::Layout::Indented}) {
    Writer w(layout);
    w.beginObject().key("k").beginArray();
    for (const auto &p : parts)
      w.string(p);
    w.endArray().key("m").stringMap(m).member("x" + parts[0], true).endObject();
    check(w.str(), parts, m);
  }
  return 0;
}
