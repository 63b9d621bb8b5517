// WMI query of a Windows PC: operating system, maker, model, memory,
// processor and fixed disks. The rows come from the platform's WMI access;
// turning them into the result is plain logic, the same on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/wmi_access.h"

namespace calvora {

struct wmiOperatingSystem {
  std::string Caption;
  std::string Version;
  std::string OSArchitecture;
};

struct wmiComputerSystem {
  std::string Manufacturer;
  std::string Model;
  std::uint64_t TotalPhysicalMemory = 0;
  std::string Name;
};

struct wmiProcessor {
  std::string Name;
  std::uint32_t NumberOfCores = 0;
};

struct wmiLogicalDisk {
  std::string DeviceID;
  std::uint64_t Size = 0;
  std::uint64_t FreeSpace = 0;
};

struct ResultatWMI {
  std::map<std::string, std::string> specs; // empty values kept
  std::string os;                           // "" when unknown
};

inline constexpr const char *kEspaceNomsWMI = "root\\cimv2";

// Rows of the four queries; a query that failed has no rows (nullopt).
struct LignesWMI {
  std::vector<wmiOperatingSystem> systemes;
  std::optional<std::vector<wmiComputerSystem>> ordinateurs;
  std::optional<std::vector<wmiProcessor>> processeurs;
  std::optional<std::vector<wmiLogicalDisk>> disques;
};

// The result map and the operating-system text built from the rows.
ResultatWMI resultatWMI(const LignesWMI &lignes);

// The platform's wmiQuery, or a stand-in for tests.
using RequeteWMI = std::function<Result<std::vector<platform::WmiRow>>(
    const platform::WmiConnection &, const std::string &wql, const std::vector<std::string> &proprietes)>;

// Runs the four queries through `requete`. Fails ("connexion WMI impossible
// : ...") only when the first one fails; later failures leave their keys out.
Result<ResultatWMI> interrogerWMI(const RequeteWMI &requete, const std::string &ip, const std::string &user,
                                  const std::string &password);

// interrogerWMI over the platform's WMI access.
Result<ResultatWMI> QueryWMIHost(const std::string &ip, const std::string &user, const std::string &password);

} // namespace calvora
