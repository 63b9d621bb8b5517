/*
 * Runs four WQL queries through a caller-supplied query function and turns their rows into a spec
 * map and an operating-system string. Each Requete pairs a query text and its property list with a
 * reader that builds a record from a positional row through texte and nombre. executer applies
 * that reader to every row, and siReussie turns a failed query into nullopt. interrogerWMI needs
 * the operating-system query to succeed and tolerates failures of the other three. resultatWMI
 * then reads only the first row of each list, except disks, which are summed.
 */
#include "enrichment/wmi.h"

#include <charconv>

#include "enrichment/text_format.h"

namespace calvora {
namespace {

using platform::WmiRow;
using platform::WmiValue;

// Bytes per GiB; each disk size is divided by it before the sizes are summed.
constexpr double kGio = 1024.0 * 1024.0 * 1024.0;

// A NULL property leaves the field empty or 0. Numbers that arrive as text
// (WMI's scripting interface hands 64-bit values over as strings) are read
// as decimal; text that is not a number counts as 0.
std::string texte(const WmiRow &ligne, std::size_t i) {
  if (i >= ligne.size()) return {};
  if (const auto *s = std::get_if<std::string>(&ligne[i])) return *s;
  // A number is turned into its decimal text, so a property delivered as an integer can still fill
  // a string field.
  if (const auto *n = std::get_if<std::uint64_t>(&ligne[i])) return std::to_string(*n);
  return {};
}

std::uint64_t nombre(const WmiRow &ligne, std::size_t i) {
  if (i >= ligne.size()) return 0;
  if (const auto *n = std::get_if<std::uint64_t>(&ligne[i])) return *n;
  if (const auto *s = std::get_if<std::string>(&ligne[i])) {
    std::uint64_t v = 0;
    // The whole string must parse: "12abc", a leading sign or space, and any value above 2^64-1
    // all give 0 rather than a partial number.
    auto [fin, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec == std::errc{} && fin == s->data() + s->size()) return v;
  }
  return 0;
}

// One query: its WQL, the properties read, and how a row becomes a record.
template <class Ligne> struct Requete {
  const char *wql;
  std::vector<std::string> proprietes;
  // Readers index the row by position, so the indexes in each lambda must follow the order of
  // proprietes.
  Ligne (*lire)(const WmiRow &);
};

const Requete<wmiOperatingSystem> kSystemes{
    "SELECT Caption, Version, OSArchitecture FROM Win32_OperatingSystem",
    {"Caption", "Version", "OSArchitecture"},
    [](const WmiRow &l) {
      return wmiOperatingSystem{texte(l, 0), texte(l, 1), texte(l, 2)};
    }};

const Requete<wmiComputerSystem> kOrdinateurs{
    "SELECT Manufacturer, Model, TotalPhysicalMemory, Name FROM Win32_ComputerSystem",
    {"Manufacturer", "Model", "TotalPhysicalMemory", "Name"},
    [](const WmiRow &l) {
      return wmiComputerSystem{texte(l, 0), texte(l, 1), nombre(l, 2), texte(l, 3)};
    }};

const Requete<wmiProcessor> kProcesseurs{
    "SELECT Name, NumberOfCores FROM Win32_Processor", {"Name", "NumberOfCores"}, [](const WmiRow &l) {
      return wmiProcessor{texte(l, 0), static_cast<std::uint32_t>(nombre(l, 1))};
    }};

const Requete<wmiLogicalDisk> kDisques{
    "SELECT DeviceID, Size, FreeSpace FROM Win32_LogicalDisk WHERE DriveType = 3",
    {"DeviceID", "Size", "FreeSpace"},
    [](const WmiRow &l) {
      return wmiLogicalDisk{texte(l, 0), nombre(l, 1), nombre(l, 2)};
    }};

template <class Ligne>
Result<std::vector<Ligne>> executer(const RequeteWMI &requete, const platform::WmiConnection &connexion,
                                    const Requete<Ligne> &r) {
  // The query function's error is passed on unchanged; on success each row becomes one record, in
  // row order.
  auto lignes = requete(connexion, r.wql, r.proprietes);
  if (!lignes) return lignes.error();
  std::vector<Ligne> out;
  out.reserve(lignes->size());
  for (const auto &l : *lignes)
    out.push_back(r.lire(l));
  return out;
}

template <class Ligne>
std::optional<std::vector<Ligne>>
siReussie(const RequeteWMI &requete, const platform::WmiConnection &connexion, const Requete<Ligne> &r) {
  auto lignes = executer(requete, connexion, r);
  // The error itself is dropped; the caller only learns that this query failed.
  if (!lignes) return std::nullopt;
  return std::move(*lignes);
}

} // namespace

ResultatWMI resultatWMI(const LignesWMI &lignes) {
  ResultatWMI r;
  if (!lignes.systemes.empty()) {
    const auto &os = lignes.systemes.front();
    // Caption is trimmed but OSArchitecture is appended as given, e.g. "Windows 11 Pro " and
    // "64-bit" give "Windows 11 Pro (64-bit)".
    r.os = std::string(trimEspaces(os.Caption));
    if (!os.OSArchitecture.empty()) r.os += " (" + os.OSArchitecture + ")";
  }
  if (lignes.ordinateurs && !lignes.ordinateurs->empty()) {
    const auto &cs = lignes.ordinateurs->front();
    r.specs["fabricant_machine"] = cs.Manufacturer;
    r.specs["modele"] = cs.Model;
    // Bytes to GiB with one decimal, e.g. 17179869184 gives "16.0" and 8500000000 (7.916... GiB)
    // gives "7.9"; a memory of 0 still writes "0.0".
    r.specs["ram_go"] = ecritureFixe(static_cast<double>(cs.TotalPhysicalMemory) / 1024 / 1024 / 1024, 1);
  }
  if (lignes.processeurs && !lignes.processeurs->empty()) {
    const auto &cpu = lignes.processeurs->front();
    r.specs["cpu"] = std::string(trimEspaces(cpu.Name));
    // The core count is written even when it is 0.
    r.specs["coeurs_cpu"] = std::to_string(cpu.NumberOfCores);
  }
  // Sizes are summed in GiB before rounding, so two disks of 0.4 GiB give a total of "1" although
  // each alone would round to "0".
  if (lignes.disques) {
    double total = 0, libre = 0;
    for (const auto &d : *lignes.disques) {
      total += static_cast<double>(d.Size) / kGio;
      libre += static_cast<double>(d.FreeSpace) / kGio;
    }
    // With no disk rows, or only disks of size 0, both disk keys are left out rather than written
    // as "0".
    if (total > 0) {
      r.specs["disque_total_go"] = ecritureFixe(total, 0);
      r.specs["disque_libre_go"] = ecritureFixe(libre, 0);
    }
  }
  return r;
}

Result<ResultatWMI> interrogerWMI(const RequeteWMI &requete, const std::string &ip, const std::string &user,
                                  const std::string &password) {
  // Credentials are used only when a user is given; an empty user also drops the password.
  platform::WmiConnection connexion{ip, kEspaceNomsWMI, !user.empty(), user, user.empty() ? "" : password};
  // The operating-system query runs first and alone decides failure; the other three run only
  // after it succeeds.
  auto systemes = executer(requete, connexion, kSystemes);
  if (!systemes) return wrapError("connexion WMI impossible", systemes.error());
  // The braced list evaluates its elements left to right, so the three optional queries run in
  // order and each runs even if an earlier one failed.
  LignesWMI lignes{std::move(*systemes), siReussie(requete, connexion, kOrdinateurs),
                   siReussie(requete, connexion, kProcesseurs), siReussie(requete, connexion, kDisques)};
  return resultatWMI(lignes);
}

Result<ResultatWMI> QueryWMIHost(const std::string &ip, const std::string &user,
                                 const std::string &password) {
  return interrogerWMI(platform::wmiQuery, ip, user, password);
}

} // namespace calvora
