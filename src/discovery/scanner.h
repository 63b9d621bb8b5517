// The scan pipeline and host discovery: subnet detection, ping sweep, ARP
// table, address filter, then identification, enrichment and SSDP.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/equipement.h"

namespace calvora {

struct ScanResult {
  std::vector<Equipement> equipements;
  std::string subnet; // "192.168.1.0/24"
};

// Runs the whole pipeline; fails only at subnet detection or the ARP table.
Result<ScanResult> ScanReseau(const ProgressFn& progress, const std::string& snmpCommunity,
                              const std::string& wmiUser, const std::string& wmiPassword);

// First three octets of the first usable IPv4 address ("192.168.1").
Result<std::string> localSubnetBase();

// Pings base.1 .. base.254, at most 40 at once; `completed` (may be empty)
// gets (k, 254) for k = 1..254, one call at a time.
void pingSweep(const std::string& base, const std::function<void(std::int64_t, std::int64_t)>& completed);

bool pingHost(const std::string& ip);

// IP text -> MAC text with colons, letter case as printed.
using ArpMap = std::map<std::string, std::string>;
Result<ArpMap> readArpTable();

// False for broadcast and multicast entries.
bool estAdresseUtile(const std::string& ip, const std::string& mac);

} // namespace calvora
