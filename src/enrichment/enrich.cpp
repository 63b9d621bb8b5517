/*
 * Merges the result of an SNMP or a WMI query into one device, choosing the query by device type.
 * Both queries come in through a Sondes pair so that they can be replaced, and the four-argument
 * overload uses the product's own queries from sondesParDefaut.
 */
#include "enrichment/enrich.h"

namespace calvora {
namespace {

void fusionnerSNMP(Equipement &e, const ResultatSNMP &r) {
  // Every SNMP key is copied as it is, empty values included, and overwrites any spec of the same
  // name.
  for (const auto &[cle, valeur] : r)
    e.Specs[cle] = valeur;
  auto valeurDe = [&](const char *cle) {
    auto it = r.find(cle);
    return it == r.end() ? std::string() : it->second;
  };
  std::string pct = calculerPourcentageToner(valeurDe("niveau_toner"), valeurDe("toner_capacite_max"));
  if (!pct.empty()) e.Specs["niveau_toner_pct"] = pct;
  // A name found by reverse DNS is never replaced.
  std::string nom = valeurDe("nom_snmp");
  if (!nom.empty() && e.Hostname.empty()) e.Hostname = nom;
}

void fusionnerWMI(Equipement &e, const ResultatWMI &r) {
  // Empty WMI values are skipped, so they never blank out a spec that is already set.
  for (const auto &[cle, valeur] : r.specs)
    if (!valeur.empty()) e.Specs[cle] = valeur;
  if (!r.os.empty()) e.OS = r.os;
}

} // namespace

Sondes sondesParDefaut() {
  return Sondes{
      [](const std::string &ip, const std::string &community) { return QuerySNMPDevice(ip, community); },
      QueryWMIHost};
}

void enrichirEquipement(const Sondes &sondes, Equipement &e, const std::string &snmpCommunity,
                        const std::string &wmiUser, const std::string &wmiPassword) {
  if (e.Type == type::Pc) {
    // A failed query returns no value, so the device is left as it was.
    if (auto r = sondes.wmi(e.IP, wmiUser, wmiPassword)) fusionnerWMI(e, *r);
  } else if (e.Type == type::Imprimante || e.Type == type::Reseau || e.Type == type::Nas) {
    if (auto r = sondes.snmp(e.IP, snmpCommunity)) fusionnerSNMP(e, *r);
  }
  // Other types are not queried.
}

void enrichirEquipement(Equipement &e, const std::string &snmpCommunity, const std::string &wmiUser,
                        const std::string &wmiPassword) {
  enrichirEquipement(sondesParDefaut(), e, snmpCommunity, wmiUser, wmiPassword);
}

} // namespace calvora
