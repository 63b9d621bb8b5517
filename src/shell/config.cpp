/*
 * Reads and writes the settings file as a JSON object whose members follow kConfigMembers. Loading
 * reads at most kMaxConfigFileBytes and keeps empty fields on any failure, then unseals the two
 * secrets. Saving seals those secrets on a copy, writes the members in table order and hands the
 * text to an atomic file write.
 */
#include "shell/config.h"

#include <utility>

#include "common/json.h"
#include "platform/platform.h"
#include "shell/limits.h"
#include "shell/secret_value.h"

namespace calvora::shell {

namespace {

constexpr const char *kFileName = "config.json";

} // namespace

bool readConfigMembers(const json::Value &object, Config &out) {
  bool allText = true;
  for (const auto &[key, value] : object.items()) {
    for (const auto &m : kConfigMembers) {
      // Every table entry is tried for every key, so when two members match the same field, the
      // one visited later overwrites it.
      if (!json::keyMatches(key, m.key)) continue;
      // Once a match is not a string, the result stays false, but later members are still read.
      allText = allText && value.is_string();
      out.*m.field = value.is_string() ? value.get<std::string>() : std::string();
    }
  }
  return allText;
}

std::string configPath() {
  auto exe = platform::executablePath();
  // The bare name is resolved against the working directory.
  if (!exe) return kFileName;
  return platform::joinPath(platform::parentFolder(*exe), kFileName);
}

Config loadConfig() { return loadConfig(configPath()); }

Config loadConfig(const std::string &path) {
  Config cfg;
  auto text = platform::readWholeFile(path, kMaxConfigFileBytes);
  if (!text) return cfg;
  auto doc = json::parseDocument(*text);
  if (!doc || !doc->is_object()) return cfg;
  readConfigMembers(*doc, cfg);
  // Unsealing runs only after a successful parse; the early returns give fields that are already
  // empty.
  cfg.ApiKey = unsealValue(cfg.ApiKey);
  cfg.WMIPassword = unsealValue(cfg.WMIPassword);
  return cfg;
}

Status saveConfig(const Config &cfg) { return saveConfig(cfg, configPath()); }

Status saveConfig(const Config &cfg, const std::string &path) {
  Config stored = cfg;
  for (auto field : {&Config::ApiKey, &Config::WMIPassword}) {
    auto sealed = sealValue(cfg.*field);
    // A sealing failure returns before anything is written, so the old file stays as it was.
    if (!sealed) return sealed.error();
    stored.*field = std::move(sealed).value();
  }
  json::Writer w(json::Writer::Layout::Indented);
  w.beginObject();
  for (const auto &m : kConfigMembers)
    w.member(m.key, stored.*m.field);
  w.endObject();
  return platform::writeFileAtomically(path, w.str());
}

} // namespace calvora::shell
