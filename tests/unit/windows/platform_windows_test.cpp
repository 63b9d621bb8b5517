// The Windows platform layer under Wine: files, child processes, network
// facilities, data protection, console.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/platform.h"
#include "platform/windows/process.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {
namespace {

using namespace std::chrono_literals;

// A fresh folder beside the test binary, removed at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    auto exe = executablePath();
    // The folder name has non-ASCII bytes and the process id, so the platform calls must handle
    // UTF-8 paths; u8path reads the string as UTF-8.
    path = joinPath(parentFolder(*exe), "tmp-\xC3\xA9t\xC3\xA9-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(std::filesystem::u8path(path));
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(path), ec);
  }
};

TEST(WindowsFiles, ExecutablePathNamesTheTestBinary) {
  auto exe = executablePath();
  ASSERT_TRUE(exe) << exe.error().text;
  EXPECT_TRUE(exe->ends_with("\\calvora_tests.exe")) << *exe;
  EXPECT_EQ(exe->find('/'), std::string::npos) << *exe;
}

TEST(WindowsFiles, ParentFolderAndJoin) {
  struct Case {
    std::string path, parent;
  };
  // A file at a drive root keeps the trailing backslash in its parent, and a UNC path stops at the
  // share. Forward slashes work too, and a bare name has an empty parent.
  const Case cases[] = {
      {"C:\\agent\\calvora-agent.exe", "C:\\agent"},
      {"C:\\calvora-agent.exe", "C:\\"},
      {"C:/a/b/config.json", "C:/a/b"},
      {"\\\\srv\\share\\x.exe", "\\\\srv\\share"},
      {"calvora-agent.exe", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
  EXPECT_EQ(joinPath("C:\\agent", "config.json"), "C:\\agent\\config.json");
  // No second separator is added after a root, and an empty folder gives the name alone.
  EXPECT_EQ(joinPath("C:\\", "config.json"), "C:\\config.json");
  EXPECT_EQ(joinPath("", "config.json"), "config.json");
}

// The DACL of a file grants the current user and nobody else (Wine adds
// LocalSystem when it rebuilds the DACL from the Unix mode).
void expectOwnerOnly(const std::string &path) {
  PACL dacl = nullptr;
  win::LocalMem<void> sd;
  ASSERT_EQ(::GetNamedSecurityInfoW(win::widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, sd.out()),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr) << "no DACL: everyone has access";

  HANDLE raw = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
  win::Handle token(raw);
  // The 256 bytes hold a TOKEN_USER with its SID; if more were needed, GetTokenInformation would
  // fail and the assertion would stop the check.
  char buf[256];
  DWORD size = sizeof buf;
  ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, buf, size, &size));
  PSID user = reinterpret_cast<TOKEN_USER *>(buf)->User.Sid;
  win::LocalMem<void> system;
  // S-1-5-18 is the well-known LocalSystem SID.
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", system.out()));

  bool userAllowed = false;
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void *ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    // Only allow entries can grant access, so other entry types are skipped.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &allowed->SidStart;
    win::LocalMem<wchar_t> text;
    ::ConvertSidToStringSidW(sid, text.out());
    // Every allow entry must be the user or LocalSystem; the SID's string form names any other
    // trustee in the failure message.
    EXPECT_TRUE(::EqualSid(sid, user) || ::EqualSid(sid, system.get())) << win::narrow(text.get());
    userAllowed = userAllowed || ::EqualSid(sid, user);
  }
  EXPECT_TRUE(userAllowed);
}

TEST(WindowsFiles, AtomicWriteReplacesContentOwnerOnly) {
  TempFolder dir;
  const std::string path = joinPath(dir.path, "config.json");
  ASSERT_TRUE(writeFileAtomically(path, "{\n  \"a\": \"1\"\n}"));
  // The second content is 12 bytes with a NUL in the middle, built with an explicit length, to
  // check the write does not stop at the NUL.
  ASSERT_TRUE(writeFileAtomically(path, std::string("second\0bytes", 12)));
  auto back = readWholeFile(path);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, std::string("second\0bytes", 12));
  // The replace must leave no temporary file beside the target.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path + ".tmp")));
  expectOwnerOnly(path);
}

TEST(WindowsFiles, ErrorsNameTheOperationAndPath) {
  TempFolder dir;
  // The folder "absent" does not exist, so both calls fail. The read error must contain the full
  // path, and the write error at least the folder's name.
  const std::string missing = joinPath(joinPath(dir.path, "absent"), "config.json");
  auto read = readWholeFile(missing);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().text.find(missing), std::string::npos) << read.error().text;
  auto st = writeFileAtomically(missing, "x");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text.find("absent"), std::string::npos) << st.error().text;
}

TEST(WindowsProcess, CommandLineSplitsBackIntoTheSameArguments) {
  const std::vector<std::string> argv{
      "prog", "", "a b", "tab\there", "q\"uote", "back\\\\", "back\\\\\"q", "C:\\dir\\", "plain&^%x"};
  int n = 0;
  LPWSTR *split = ::CommandLineToArgvW(win::commandLine(argv).c_str(), &n);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(n, static_cast<int>(argv.size()));
  // Index 0 is skipped because CommandLineToArgvW parses the program name by different rules.
  for (int i = 1; i < n; ++i)
    EXPECT_EQ(win::narrow(split[i]), argv[i]) << i;
  ::LocalFree(split);
}

TEST(WindowsProcess, ExitStatusAndTimeLimit) {
  EXPECT_TRUE(runQuietly({"cmd", "/c", "exit 0"}, 10s));
  EXPECT_FALSE(runQuietly({"cmd", "/c", "exit 3"}, 10s));
  // A program that cannot be started also counts as a failure.
  EXPECT_FALSE(runQuietly({"no-such-program-cv7"}, 10s));

  // Loopback only: a ping that would run 30 s is terminated at the limit.
  const auto start = std::chrono::steady_clock::now();
  // ping -n 30 sends 30 echoes about a second apart, so a 500 ms limit must end it long before
  // that.
  EXPECT_FALSE(runQuietly({"ping", "-n", "30", "127.0.0.1"}, 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(WindowsProcess, ProgramsAreLookedUpOnPathOnly) {
  auto cmd = win::findProgram("cmd");
  ASSERT_TRUE(cmd) << cmd.error().text;
  EXPECT_NE(win::narrow(*cmd).find(":\\"), std::string::npos);
  EXPECT_FALSE(win::findProgram("calvora_tests")); // beside us, not on PATH
}

TEST(WindowsProcess, CapturesOutputThroughAPipe) {
  // cmd ends each echoed line with CR LF.
  auto out = win::captureOutput({"cmd", "/c", "echo one&& echo two"}, 1 << 20);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out, "one\r\ntwo\r\n");
  // Ten digits plus CR LF are more than the 4-byte cap, which gives an error rather than cut
  // output.
  auto capped = win::captureOutput({"cmd", "/c", "echo 0123456789"}, 4);
  EXPECT_FALSE(capped);
}

// The browser launcher's URL reaches cmd as plain text: & ^ | < > ( ) !
// stay as they are; a double quote or a percent sign is refused.
TEST(WindowsProcess, CmdArgumentIsNotInterpreted) {
  const std::string urls[] = {"http://localhost:8090", "http://h/p?a=1&b=2^3|x<y>z(1)!x!"};
  for (const auto &url : urls) {
    auto quoted = win::quotedForCmd(url);
    ASSERT_TRUE(quoted) << url;
    auto pipe = win::makeChildPipe();
    ASSERT_TRUE(pipe);
    auto child = win::startCmd(L"echo " + *quoted, win::ChildOutput{pipe->write.get()});
    // The parent's copy of the write end is closed, so readPipe sees end of file once the child
    // exits.
    pipe->write.reset();
    ASSERT_TRUE(child) << child.error().text;
    auto out = win::readPipe(pipe->read.get(), 1 << 16);
    ASSERT_TRUE(out);
    // quotedForCmd wraps the URL in double quotes, and echo prints them back unchanged.
    EXPECT_EQ(*out, "\"" + url + "\"\r\n");
    child->wait(10s);
  }
  // Inside cmd a quote would end the quoting, a percent sign would expand a variable, and a line
  // break would end the command.
  for (const std::string bad : {"http://h/\"&calc", "http://h/%PATH%", "http://h/\r\nx"})
    EXPECT_FALSE(win::quotedForCmd(bad)) << bad;
}

TEST(WindowsNetwork, InterfacesPingAndNames) {
  auto addrs = interfaceAddresses();
  ASSERT_TRUE(addrs) << addrs.error().text;
  ASSERT_FALSE(addrs->empty());
  for (const auto &a : *addrs) {
    // An address is 4 bytes for IPv4 or 16 for IPv6, and its prefix length must fit that size.
    EXPECT_TRUE(a.bytes.size() == 4 || a.bytes.size() == 16);
    EXPECT_TRUE(a.hasMask);
    EXPECT_GE(a.prefixLength, 0);
    EXPECT_LE(a.prefixLength, a.bytes.size() == 4 ? 32 : 128);
  }
  EXPECT_TRUE(pingOnce("127.0.0.1"));
  auto name = reverseLookup("127.0.0.1");
  ASSERT_TRUE(name) << name.error().text;
  EXPECT_FALSE(name->empty());
  // A string that is not an address must give an error rather than a name.
  EXPECT_FALSE(reverseLookup("not-an-address"));
}

TEST(WindowsNetwork, ArpCommandRunsThroughThePipe) {
  // Wine's arp prints nothing; the parsing of real tables is tested on fixtures.
  auto lines = arpCacheLines();
  EXPECT_TRUE(lines) << lines.error().text;
}

TEST(WindowsSecrets, RoundTripAndTamperedBlobFails) {
  for (const std::string &plain :
       {std::string(), std::string("cl\xC3\xA9-API 123&<>"), std::string(3000, 'k')}) {
    auto sealed = sealSecret(plain);
    ASSERT_TRUE(sealed) << sealed.error().text;
    // The sealed form must not contain the plain text. For the empty secret a fixed three-byte
    // sequence is searched instead, because find("") always succeeds.
    EXPECT_EQ(sealed->find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos);
    auto back = unsealSecret(*sealed);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, plain);

    std::string tampered = *sealed;
    // Flipping one bit near the end must make unsealing fail.
    tampered[tampered.size() - 5] ^= 0x20;
    EXPECT_FALSE(unsealSecret(tampered));
  }
  EXPECT_FALSE(unsealSecret("plain text, never sealed"));
  // Text that was never sealed and the empty string are both rejected.
  EXPECT_FALSE(unsealSecret(""));
}

} // namespace
} // namespace calvora::platform
