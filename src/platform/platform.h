// The operating system behind one small interface. Everything above this
// layer is portable; linux/ and windows/ hold the two implementations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace calvora::platform {

// ---- Files and paths (paths are UTF-8 on every system) ----

// Full path of the running executable.
Result<std::string> executablePath();

// Folder part of a path ("" when it has none).
std::string parentFolder(const std::string& path);

// Joins a folder and a file name with the system's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// Whole content of a file; an error when it is longer than `maxBytes`.
inline constexpr std::size_t kDefaultReadLimit = 16u << 20;
Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes = kDefaultReadLimit);

// Writes `content` beside `path` and renames it over `path`, so that a crash
// leaves either the old or the new file, whole. The file is readable and
// writable by its owner only. The error text names the operation, the path
// and the system's reason.
Status writeFileAtomically(const std::string& path, std::string_view content);

// ---- Network interfaces ----

struct InterfaceAddress {
  std::vector<std::uint8_t> bytes; // 4 (IPv4) or 16 (IPv6) bytes, network order
  bool hasMask = false;            // the system gave a netmask / prefix length
  int prefixLength = -1;
};

// The addresses of every interface, in the order the system lists them.
Result<std::vector<InterfaceAddress>> interfaceAddresses();

// ---- Child processes (never through a shell) ----

// Runs argv (argv[0] looked up on PATH) with standard input, output and error
// on the null device; kills it when it runs longer than `limit`; always
// reaps it. Returns true when it ran and exited with status 0.
bool runQuietly(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Starts argv with stdio on the null device and never waits for it (the
// child is reaped in the background). Failure is silent.
void startDetached(const std::vector<std::string>& argv);

// One ICMP echo request with the system's ping tool: at most 300 ms of
// waiting for the reply, killed after 2 s. True when the host answered.
bool pingOnce(const std::string& ipv4);

// The system's ARP cache as text lines of the form
// "  IP  MAC-with-dashes  typeword" (the form `arp -a` prints on Windows).
// Incomplete entries are left out.
Result<std::vector<std::string>> arpCacheLines();

// Hands the URL to the default browser without waiting. Failure is silent.
void openUrl(const std::string& url);

// ---- Name resolution ----

// Reverse (PTR) lookup of a dotted-decimal IPv4 address through the system
// resolver; blocking, no time limit of its own. Error when no name.
Result<std::string> reverseLookup(const std::string& ipv4);

// ---- Time ----

// The calendar time `t` in the local time zone.
std::tm localTime(std::time_t t);

// ---- Per-user data protection ----

// Seals bytes so that only the same user on the same machine can unseal them.
Result<std::string> sealSecret(std::string_view plain);
// Undoes sealSecret; an error for data sealed elsewhere or tampered with.
Result<std::string> unsealSecret(std::string_view sealed);

// ---- Console ----

// Makes the console print UTF-8 text right; call once at start-up.
void prepareConsole();

} // namespace calvora::platform
