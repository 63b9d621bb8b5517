/*
 * Checks that sealSecret and unsealSecret round-trip data under a per-user key, kept in the folder
 * named by XDG_CONFIG_HOME. KeyFolder points that variable at a temporary directory for each test.
 * The first test also checks the key's file modes and size, and that tampered input, short input
 * and a different key folder are refused. The second test seals from eight threads at once on an
 * empty folder and checks that only one key results.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell_test_support.h"

using calvora::platform::sealSecret;
using calvora::platform::unsealSecret;
using calvora::testing::TempDir;

namespace {

// Points the key folder at `dir` for the life of the object.
struct KeyFolder {
  explicit KeyFolder(const std::string &dir) : old(std::getenv("XDG_CONFIG_HOME")) {
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~KeyFolder() { ::setenv("XDG_CONFIG_HOME", old.c_str(), 1); }
  std::string old;
};

// Returns only the permission bits; a failed stat is reported and yields 0, which then fails the
// mode comparison.
mode_t modeOf(const std::filesystem::path &p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

} // namespace

TEST(Secrets, SealUnsealRoundTripWithARandomOwnerOnlyKey) {
  TempDir dir;
  KeyFolder use(dir.path.string());
  for (const std::string &plain : {std::string(), std::string("cle"), std::string("\0\xff\x01", 3)}) {
    auto sealed = sealSecret(plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error().text;
    // find of an empty string matches at position 0, so only non-empty plaintexts are checked for
    // appearing in the sealed text.
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto back = unsealSecret(*sealed);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, plain);
  }
  EXPECT_NE(*sealSecret("x"), *sealSecret("x")); // fresh nonce each time
  EXPECT_EQ(modeOf(dir.path / "calvora-agent"), 0700u);
  EXPECT_EQ(modeOf(dir.path / "calvora-agent" / "secret.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "calvora-agent" / "secret.key"), 32u);

  std::string tampered = *sealSecret("cle");
  tampered.back() ^= 1;
  EXPECT_FALSE(unsealSecret(tampered).ok());
  EXPECT_FALSE(unsealSecret("court").ok());

  // Another user's key cannot open it.
  const std::string sealedHere = *sealSecret("cle");
  TempDir other;
  // The new folder does not hold the first key, so unsealing there must fail; the two KeyFolder
  // objects restore the variable in reverse order.
  KeyFolder elsewhere(other.path.string());
  EXPECT_FALSE(unsealSecret(sealedHere).ok());
}

TEST(Secrets, ConcurrentFirstUseAgreesOnOneKey) {
  TempDir dir;
  KeyFolder use(dir.path.string());
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i)
    threads.emplace_back([&, i] { sealed[i] = sealSecret("v" + std::to_string(i)).value(); });
  for (auto &t : threads)
    t.join();
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto back = unsealSecret(sealed[i]);
    ASSERT_TRUE(back.ok()) << i;
    EXPECT_EQ(*back, "v" + std::to_string(i));
  }
  // Exactly one entry means every thread ended up using a single key file, with nothing else left
  // in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "calvora-agent"), {}), 1);
}
