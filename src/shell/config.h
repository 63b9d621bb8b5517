// The settings record and its file config.json beside the executable.
#pragma once

#include <array>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace calvora::shell {

struct Config {
  std::string ApiURL;
  std::string ApiKey;
  std::string SNMPCommunity;
  std::string WMIUser;
  std::string WMIPassword;
};

// JSON member name of each field, in file order.
struct ConfigMember {
  const char *key;
  std::string Config::*field;
};
inline constexpr std::array<ConfigMember, 5> kConfigMembers{{
    {"api_url", &Config::ApiURL},
    {"api_key", &Config::ApiKey},
    {"snmp_community", &Config::SNMPCommunity},
    {"wmi_user", &Config::WMIUser},
    {"wmi_password", &Config::WMIPassword},
}};

// Takes the members of a JSON object whose names match a field without
// regard to letter case; other members are ignored. A matching member that is
// not a string leaves its field empty and makes the result false.
bool readConfigMembers(const json::Value &object, Config &out);

// The folder of the running executable joined with "config.json"; the bare
// name when the executable's path is unknown.
std::string configPath();

// Never fails: a missing, unreadable or malformed file gives empty fields; a
// member that is not a string leaves that field empty. Secrets come back in
// clear (plain values unchanged, unsealable ones empty).
Config loadConfig();
Config loadConfig(const std::string &path);

// Seals the secrets and replaces the file atomically, owner-only, in the
// indented layout without a final line feed. The error text is the cause's.
Status saveConfig(const Config &cfg);
Status saveConfig(const Config &cfg, const std::string &path);

} // namespace calvora::shell
