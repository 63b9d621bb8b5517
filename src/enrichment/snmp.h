// SNMP queries of printers, network devices and NAS units: system
// description and name, then the first toner supply and the page counter.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "enrichment/snmp_ber.h"
#include "enrichment/snmp_client.h"

namespace calvora {

using ResultatSNMP = std::map<std::string, std::string>;

// Objects asked for, with their result keys.
namespace oid {
inline constexpr std::string_view SysDescr = ".1.3.6.1.2.1.1.1.0";
inline constexpr std::string_view SysName = ".1.3.6.1.2.1.1.5.0";
inline constexpr std::string_view NiveauToner = ".1.3.6.1.2.1.43.11.1.1.9.1.1";
inline constexpr std::string_view CapaciteToner = ".1.3.6.1.2.1.43.11.1.1.8.1.1";
inline constexpr std::string_view CompteurPages = ".1.3.6.1.2.1.43.10.2.1.4.1.1";
} // namespace oid

inline constexpr std::string_view kCommunauteParDefaut = "public";

// How the agent is reached; the product always uses the defaults (port 161,
// 1.5 s per attempt, 1 retry). Tests point it at agents on other ports.
struct ReglagesSNMP {
  std::uint16_t port = snmp::kPortAgent;
  std::chrono::milliseconds delai = snmp::kDelaiTentative;
  int reprises = snmp::kReprises;
};

// "description" and "nom_snmp" (always, empty texts too), then
// "niveau_toner", "toner_capacite_max", "compteur_pages" when the device
// gives them. Fails only when the client cannot be opened or the first
// request gets no answer. An empty community means "public".
Result<ResultatSNMP> QuerySNMPDevice(const std::string &ip, const std::string &community,
                                     const ReglagesSNMP &reglages = {});

// Text of one response value, chosen by its SNMP type.
std::string pduToString(const snmp::Valeur &valeur, std::uint8_t type);

// Level as a whole percentage of the capacity ("38%"), or "" when either
// text is not a number, the capacity is not positive or the share lies
// outside 0..100.
std::string calculerPourcentageToner(std::string_view niveau, std::string_view capacite);

} // namespace calvora
