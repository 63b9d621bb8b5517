// The device record the whole agent shares, its JSON form, and the progress
// callback of the scan pipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/json.h"

namespace calvora {

// Device type names.
namespace type {
inline constexpr std::string_view Imprimante = "imprimante";
inline constexpr std::string_view Reseau = "reseau";
inline constexpr std::string_view Nas = "nas";
inline constexpr std::string_view Pc = "pc";
inline constexpr std::string_view Mac = "mac";
inline constexpr std::string_view MachineVirtuelle = "machine_virtuelle";
inline constexpr std::string_view Inconnu = "inconnu";
} // namespace type

struct Equipement {
  std::string Type;
  std::string IP;
  std::string MAC;
  std::string Fabricant;
  std::string Hostname;
  std::string OS;
  std::map<std::string, std::string> Specs; // keys in ascending byte order
};

// {"type","ip","mac","fabricant","hostname","os"[,"specs"]}: every text
// member always written, "specs" left out when the map is empty.
void writeEquipement(json::Writer& w, const Equipement& e);

// Progress step names, in the order a scan reports them.
namespace etape {
inline constexpr std::string_view PingSweep = "ping_sweep";
inline constexpr std::string_view LectureArp = "lecture_arp";
inline constexpr std::string_view Identification = "identification";
inline constexpr std::string_view Enrichissement = "enrichissement";
inline constexpr std::string_view DecouverteSSDP = "decouverte_ssdp";
inline constexpr std::string_view Termine = "termine";
} // namespace etape

// Progress report: step name, done, total. May be empty (no reports).
using ProgressFn = std::function<void(std::string_view etape, std::int64_t done, std::int64_t total)>;

} // namespace calvora
