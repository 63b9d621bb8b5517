/*
 * Linux tests of loadConfig and saveConfig on real files in a temporary folder. Loading never
 * fails: it falls back to empty fields for a missing, malformed or mistyped file, one field at a
 * time. Saving writes a fixed indented layout with the secrets sealed and permissions 0600. The
 * save goes through a temporary file named after the target, which then replaces the target. A
 * failure names the operation, the path and the system reason.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell_test_support.h"

using calvora::shell::Config;
using calvora::shell::loadConfig;
using calvora::shell::saveConfig;
using calvora::testing::readFile;
using calvora::testing::TempDir;

namespace {

// Writes through a temporary stream that flushes and closes at the end of the statement; binary
// mode keeps the content byte for byte.
void writeFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Defined here in the anonymous namespace so that the == comparisons in these tests can use it. It
// compares all five fields.
bool operator==(const Config &a, const Config &b) {
  return a.ApiURL == b.ApiURL && a.ApiKey == b.ApiKey && a.SNMPCommunity == b.SNMPCommunity &&
         a.WMIUser == b.WMIUser && a.WMIPassword == b.WMIPassword;
}

} // namespace

TEST(ConfigFile, LoadNeverFailsAndMatchesKeysWithoutCase) {
  struct Case {
    const char *name;
    const char *content; // nullptr: no file
    Config want;
  };
  // The expected Config lists ApiURL, ApiKey, SNMPCommunity, WMIUser and WMIPassword in that
  // order. A mistyped member empties only that field. Sealed values that cannot be opened load as
  // empty instead of failing.
  const Case cases[] = {
      {"no file", nullptr, {}},
      {"only a brace", "{", {}},
      {"not an object", "[\"u\"]", {}},
      {"null", "null", {}},
      {"wrong type leaves only that field empty", R"({"api_url": 5, "api_key": "k"})", {"", "k", "", "", ""}},
      {"capitals and unknown keys",
       R"({"API_URL": "u", "Wmi_User": "w", "other": 1})",
       {"u", "", "", "w", ""}},
      {"plain secrets load unchanged",
       R"({"api_key":"k1","wmi_password":"p1","snmp_community":"c"})",
       {"", "k1", "c", "", "p1"}},
      {"unsealable secrets load empty",
       R"({"api_key":"sealed:!!","wmi_password":"sealed:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
       {}},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const std::string path = dir.file("config.json");
    if (c.content) writeFile(path, c.content);
    EXPECT_TRUE(loadConfig(path) == c.want) << c.name;
  }
}

TEST(ConfigFile, SaveWritesTheExactLayoutWithSealedSecretsOwnerOnly) {
  TempDir dir;
  const std::string path = dir.file("config.json");
  // The URL contains &, < and >, and the user contains a backslash, so the file must show their
  // escaped forms.
  const Config cfg{"https://h/a?x=1&y=<2>", "cle-secrete", "comm", "DOM\\admin", "mdp-secret"};
  ASSERT_TRUE(saveConfig(cfg, path).ok());

  const std::string text = readFile(path);
  const std::regex layout("\\{\n"
                          "  \"api_url\": \"https://h/a\\?x=1\\\\u0026y=\\\\u003c2\\\\u003e\",\n"
                          "  \"api_key\": \"sealed:[A-Za-z0-9+/=]+\",\n"
                          "  \"snmp_community\": \"comm\",\n"
                          "  \"wmi_user\": \"DOM\\\\\\\\admin\",\n"
                          "  \"wmi_password\": \"sealed:[A-Za-z0-9+/=]+\"\n"
                          "\\}");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  // Both secrets contain "secret", so this check catches either one appearing in plain text.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Loading the saved file unseals both secrets back to the originals.
  EXPECT_TRUE(loadConfig(path) == cfg);

  // Only config.json is left in the folder: no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(ConfigFile, PlainSecretIsSealedAtTheNextSave) {
  TempDir dir;
  const std::string path = dir.file("config.json");
  // A secret stored in plain text loads unchanged, and the next save seals it.
  writeFile(path, R"({"api_key": "ancienne-cle"})");
  const Config loaded = loadConfig(path);
  ASSERT_EQ(loaded.ApiKey, "ancienne-cle");
  ASSERT_TRUE(saveConfig(loaded, path).ok());
  EXPECT_EQ(readFile(path).find("ancienne-cle"), std::string::npos);
  EXPECT_EQ(loadConfig(path).ApiKey, "ancienne-cle");
}

TEST(ConfigFile, FailedSaveNamesOperationPathAndReasonAndKeepsTheOldFile) {
  TempDir dir;
  // The target is a folder: the replace fails after the new content was written.
  const std::string folder = dir.file("config.json");
  std::filesystem::create_directory(folder);
  auto s = saveConfig(Config{}, folder);
  ASSERT_FALSE(s.ok());
  // The message is the operation, the path, then the system's text for the failed replace.
  EXPECT_EQ(s.error().text, "remplacement de " + folder + " : Is a directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1); // temp removed

  // A folder that does not exist: the temporary file cannot be created.
  const std::string missing = dir.file("absent/config.json");
  s = saveConfig(Config{}, missing);
  ASSERT_FALSE(s.ok());
  // The temporary name is the target followed by a dot and six letters or digits.
  EXPECT_TRUE(std::regex_match(s.error().text, std::regex("création de " + dir.file("absent/config.json") +
                                                          "\\.[A-Za-z0-9]{6} : No such file or directory")))
      << s.error().text;
}
