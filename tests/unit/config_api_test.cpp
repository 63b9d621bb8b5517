/*
 * Tests the agent's /api/config endpoint end to end. Each test starts its own AgentUnderTest,
 * sends real HTTP requests to its port and checks the reply, then reads the configuration file
 * back, either as raw text or through loadConfig. A GET reply shows the API key and the WMI
 * password only as set-or-not booleans. A POST merges the sent fields into the stored
 * configuration. A refused or failed request is checked for its status, its body and what it does
 * to the file.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "build_config.h"
#include "shell/config.h"
#include "shell_test_support.h"

using namespace calvora::testing;
using calvora::shell::loadConfig;

namespace {

// Builds the exact GET body: members in alphabetical order, the two secrets reduced to the
// booleans api_key_saisie and wmi_pass_saisi, and a closing newline. For example, readDoc("",
// false, "", false, "") yields {"api_key_saisie":false,"api_url":"",...,"wmi_user":""} followed by
// a newline.
std::string readDoc(const std::string &url, bool key, const std::string &community, bool pass,
                    const std::string &user) {
  return std::string("{\"api_key_saisie\":") + (key ? "true" : "false") + ",\"api_url\":\"" + url +
         "\",\"snmp_community\":\"" + community + "\",\"wmi_pass_saisi\":" + (pass ? "true" : "false") +
         ",\"wmi_user\":\"" + user + "\"}\n";
}

} // namespace

TEST(ConfigApi, EmptySaveStoresTheDefaultsInTheExactFileLayout) {
  AgentUnderTest agent;
  const Reply before = get(agent.port(), "/api/config");
  EXPECT_EQ(before.body, readDoc("", false, "", false, ""));
  EXPECT_EQ(before.header("content-type"), "application/json; charset=utf-8");

  // Each body counts as an empty save: an empty object, JSON null, and an object followed by
  // trailing text. The last one shows that only the first value is read and that unknown keys are
  // ignored. The file then holds the default URL and the "public" community in the indented
  // layout.
  for (const char *body : {"{}", "null", "{\"autre\": 1} suite ignorée"}) {
    const Reply saved = post(agent.port(), "/api/config", body);
    EXPECT_EQ(saved.status, 200u) << body;
    EXPECT_EQ(saved.body, "{\"success\":true}\n");
    EXPECT_EQ(readFile(agent.configPath()),
              std::string("{\n  \"api_url\": \"") + calvora::build::kDefaultApiURL +
                  "\",\n  \"api_key\": \"\",\n  \"snmp_community\": \"public\",\n"
                  "  \"wmi_user\": \"\",\n  \"wmi_password\": \"\"\n}")
        << body;
  }
}

TEST(ConfigApi, MergeRulesKeepSecretsAndNeverShowThem) {
  AgentUnderTest agent;
  const auto port = agent.port();
  // The uppercase API_URL is accepted for api_url, because key matching ignores case.
  ASSERT_EQ(
      post(port, "/api/config",
           R"({"API_URL":"https://srv/api","api_key":"CLE-123","snmp_community":"priv","wmi_user":"admin",)"
           R"("wmi_password":"MDP-456"})")
          .status,
      200u);
  const Reply read = get(port, "/api/config");
  EXPECT_EQ(read.body, readDoc("https://srv/api", true, "priv", true, "admin"));
  // Neither the GET reply nor the file contains either secret as plain text, yet loadConfig below
  // gets both back, so the file must hold them in another form.
  for (const std::string secret : {"CLE-123", "MDP-456"}) {
    EXPECT_EQ(read.body.find(secret), std::string::npos);
    EXPECT_EQ(readFile(agent.configPath()).find(secret), std::string::npos);
  }

  // The page sends every field; empty ones keep the secrets and the URL,
  // reset the community and clear the user.
  ASSERT_EQ(post(port, "/api/config",
                 R"({"api_url":"","api_key":"","snmp_community":"","wmi_user":"","wmi_password":""})")
                .status,
            200u);
  EXPECT_EQ(get(port, "/api/config").body, readDoc("https://srv/api", true, "public", true, ""));
  const auto stored = loadConfig(agent.configPath());
  EXPECT_EQ(stored.ApiKey, "CLE-123");
  EXPECT_EQ(stored.WMIPassword, "MDP-456");

  // A nonempty community is stored exactly as sent, with its surrounding spaces kept.
  ASSERT_EQ(post(port, "/api/config", R"({"api_key":"NOUVELLE","snmp_community":" c "})").status, 200u);
  EXPECT_EQ(loadConfig(agent.configPath()).ApiKey, "NOUVELLE");
  EXPECT_EQ(loadConfig(agent.configPath()).SNMPCommunity, " c ");
}

TEST(ConfigApi, RefusedRequestsLeaveTheFileUntouched) {
  AgentUnderTest agent;
  ASSERT_EQ(post(agent.port(), "/api/config", R"({"wmi_user":"u"})").status, 200u);
  const std::string before = readFile(agent.configPath());

  // Each body is refused with 400: empty, blank, a non-object value, an unclosed object, a member
  // of the wrong type, or a null member. A bare "null" document was accepted above, so only a null
  // member is refused.
  for (const char *body :
       {"", "  ", "[]", "\"texte\"", "12", "{", R"({"api_url": 5})", R"({"wmi_user": null})"}) {
    const Reply r = post(agent.port(), "/api/config", body);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(r.body, "JSON invalide\n") << body;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
  // Methods are matched case-sensitively, so a lowercase "get" is refused with 405 like PUT or
  // DELETE. The body of the HEAD reply is not checked.
  for (const char *method : {"PUT", "HEAD", "get", "DELETE"}) {
    const Reply r = send(agent.port(), {method, "/api/config", "{}"});
    EXPECT_EQ(r.status, 405u) << method;
    if (std::string(method) != "HEAD") {
      EXPECT_EQ(r.body, "Méthode non autorisée\n") << method;
    }
  }
  // None of the refused requests above may have touched the file written before them.
  EXPECT_EQ(readFile(agent.configPath()), before);
}

TEST(ConfigApi, UnwritableFileGives500WithTheCause) {
  AgentUnderTest agent;
  std::filesystem::create_directory(agent.configPath()); // a folder where the file should be
  const Reply r = post(agent.port(), "/api/config", "{}");
  EXPECT_EQ(r.status, 500u);
  // The reason is the system's own text ("Is a directory", "Access denied"...).
  const std::string prefix = "Erreur d'enregistrement : remplacement de " + agent.configPath() + " : ";
  // The reply must be the prefix, then a nonempty system reason, then a newline; the size check
  // demands at least one character between them.
  EXPECT_EQ(r.body.substr(0, prefix.size()), prefix);
  EXPECT_GT(r.body.size(), prefix.size() + 1);
  EXPECT_EQ(r.body.back(), '\n');
}
