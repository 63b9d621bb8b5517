// The scan pipeline and host discovery: subnet detection, ping sweep, ARP
// table, address filter, then identification, enrichment and SSDP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "discovery/equipement.h"
#include "platform/platform.h"

namespace calvora {

// Hosts 1..254 of the /24 are pinged, at most kSweepSlots at once.
inline constexpr std::int64_t kSweepHosts = 254;
inline constexpr std::ptrdiff_t kSweepSlots = 40;
// A reverse lookup never makes the scan wait longer than this.
inline constexpr std::chrono::milliseconds kReverseDnsLimit{500};
// Lookups still running after their limit stay in the background; no more
// than this many run at once (a caller finding them all busy waits for a
// free one within its own limit).
inline constexpr int kMaxPendingLookups = 8;
// How long the SSDP stage listens for replies.
inline constexpr std::chrono::milliseconds kSsdpListen{4000};

struct ScanResult {
  std::vector<Equipement> equipements;
  std::string subnet; // "192.168.1.0/24"
};

// Runs the whole pipeline; fails only at subnet detection or the ARP table.
Result<ScanResult> ScanReseau(const ProgressFn &progress, const std::string &snmpCommunity,
                              const std::string &wmiUser, const std::string &wmiPassword);

// First three octets of the first usable IPv4 address ("192.168.1").
Result<std::string> localSubnetBase();
// The same choice over a given interface listing: the first address with a
// mask that is not loopback and is IPv4 (or IPv4-mapped IPv6).
Result<std::string> subnetBaseFrom(const std::vector<platform::InterfaceAddress> &addresses);

using CompletionFn = std::function<void(std::int64_t done, std::int64_t total)>;
using PingFn = std::function<bool(const std::string &ip)>;

// Pings base.1 .. base.254, at most 40 at once; `completed` (may be empty)
// gets (k, 254) for k = 1..254, one call at a time, from the sweep's tasks.
// Returns once every ping has finished.
void pingSweep(const std::string &base, const CompletionFn &completed);
// The same sweep with another ping (tests).
void pingSweep(const std::string &base, const CompletionFn &completed, const PingFn &ping);

// One echo request through the system's ping; true when the host answered.
bool pingHost(const std::string &ip);

// IP text -> MAC text with colons, letter case as printed.
using ArpMap = std::map<std::string, std::string>;
Result<ArpMap> readArpTable();

// One line of the ARP listing ("  IP  MAC-with-dashes  typeword"): the IP as
// printed and the MAC with ':' for '-', or nothing for any other line.
std::optional<std::pair<std::string, std::string>> parseArpLine(std::string_view line);
// Every entry line of a listing; a later line replaces an earlier one with
// the same IP.
ArpMap parseArpLines(const std::vector<std::string> &lines);

// False for broadcast and multicast entries.
bool estAdresseUtile(const std::string &ip, const std::string &mac);

// Host name of an IPv4 address through the system resolver, "" when there is
// none or none came within kReverseDnsLimit. One trailing dot is removed.
std::string reverseDNS(const std::string &ip);
// The same with another resolver and limit (tests).
using ResolveFn = std::function<Result<std::string>(const std::string &ip)>;
std::string reverseDNSWith(const std::string &ip, const ResolveFn &resolve, std::chrono::milliseconds limit);

// Device type from the vendor short name and the host name.
std::string guessType(std::string_view fabricant, std::string_view hostname);

} // namespace calvora
