/*
 * Queries one SNMP agent for system and printer objects and turns the typed values into text.
 * QuerySNMPDevice opens a client and sends a first GET for the description and name; if that GET
 * fails, the whole query fails. A second GET asks for the toner level, the toner capacity and the
 * page counter; if it fails, or an object is missing, those keys are simply left out. pduToString
 * picks a text form from the SNMP type tag, and calculerPourcentageToner turns the two toner texts
 * into a whole percentage.
 */
#include "enrichment/snmp.h"

#include <charconv>
#include <cmath>

#include "enrichment/text_format.h"

namespace calvora {
namespace {

std::string ipPointee(std::string_view octets) {
  std::string out;
  for (unsigned char o : octets) {
    if (!out.empty()) out += '.';
    out += std::to_string(o);
  }
  return out;
}

// Upper-case hex pairs separated by single spaces: octets 0x0A, 0xFF give "0A FF".
std::string hexadecimal(std::string_view octets) {
  static constexpr char chiffres[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char o : octets) {
    if (!out.empty()) out += ' ';
    out += chiffres[o >> 4];
    out += chiffres[o & 0x0F];
  }
  return out;
}

std::optional<double> lireDecimal(std::string_view s) {
  double v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty text and any trailing characters are refused, so "38%" or "12 " is not a number.
  if (s.empty() || ec != std::errc{} || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

} // namespace

std::string pduToString(const snmp::Valeur &valeur, std::uint8_t type) {
  namespace tag = snmp::tag;
  // Only the alternative that fits the tag is used; a value whose variant does not match its tag
  // falls through to "<nil>".
  const auto *entier = std::get_if<std::int64_t>(&valeur);
  const auto *nonSigne = std::get_if<std::uint64_t>(&valeur);
  const auto *octets = std::get_if<std::string>(&valeur);
  switch (type) {
  case tag::Integer:
    if (entier) return std::to_string(*entier);
    break;
  case tag::Counter32:
  case tag::Gauge32:
  case tag::TimeTicks:
  case tag::Unsigned32:
    if (nonSigne) return std::to_string(*nonSigne);
    break;
  case tag::Counter64: // read as signed: values from 2^63 up come out negative
    if (nonSigne) return std::to_string(static_cast<std::int64_t>(*nonSigne));
    break;
  case tag::OctetString:
    if (octets) return std::string(trimEspaces(*octets));
    break;
  case tag::ObjectIdentifier:
    if (octets) return *octets;
    break;
  case tag::IpAddress:
    if (octets) return ipPointee(*octets);
    break;
  case tag::Opaque: // the raw BER of the wrapped value, as hexadecimal octets
    if (octets) return hexadecimal(*octets);
    break;
  case tag::NoSuchObject:
  // A missing object gives "", which QuerySNMPDevice treats as absent.
  case tag::NoSuchInstance: return "";
  default: break;
  }
  // Null, endOfMibView and unknown tags also end here.
  return "<nil>";
}

std::string calculerPourcentageToner(std::string_view niveau, std::string_view capacite) {
  auto n = lireDecimal(niveau);
  auto c = lireDecimal(capacite);
  if (!n || !c || !(*c > 0)) return "";
  // Level 38 with capacity 100 gives 38; level 150 with capacity 100 gives 150, which is refused
  // below.
  double pct = *n / *c * 100;
  if (!(pct >= 0 && pct <= 100)) return ""; // also refuses NaN
  return ecritureFixe(pct, 0) + "%";
}

Result<ResultatSNMP> QuerySNMPDevice(const std::string &ip, const std::string &community,
                                     const ReglagesSNMP &reglages) {
  // An empty community is replaced by "public".
  snmp::Cible cible{ip, reglages.port, community.empty() ? std::string(kCommunauteParDefaut) : community,
                    reglages.delai, reglages.reprises};
  auto client = snmp::Client::ouvrir(cible);
  if (!client) return wrapError("connexion SNMP impossible", client.error());

  ResultatSNMP resultat;
  auto systeme = client->get({std::string(oid::SysDescr), std::string(oid::SysName)});
  if (!systeme) return wrapError("l'équipement ne répond pas au SNMP", systeme.error());
  // Variables are matched by OID text, so the order in which the agent returns them does not
  // matter.
  for (const auto &v : *systeme) {
    if (v.oid == oid::SysDescr)
      resultat["description"] = pduToString(v.valeur, v.type);
    else if (v.oid == oid::SysName)
      resultat["nom_snmp"] = pduToString(v.valeur, v.type);
  }

  auto imprimante = client->get(
      {std::string(oid::NiveauToner), std::string(oid::CapaciteToner), std::string(oid::CompteurPages)});
  if (imprimante) {
    for (const auto &v : *imprimante) {
      std::string texte = pduToString(v.valeur, v.type);
      // Empty texts, which include noSuchObject and noSuchInstance, and any text containing "No
      // Such" leave the key unset.
      if (texte.empty() || texte.find("No Such") != std::string::npos) continue;
      if (v.oid == oid::CompteurPages)
        resultat["compteur_pages"] = texte;
      else if (v.oid == oid::CapaciteToner)
        resultat["toner_capacite_max"] = texte;
      else if (v.oid == oid::NiveauToner)
        resultat["niveau_toner"] = texte;
    }
  }
  return resultat; // the client closes as it goes out of scope
}

} // namespace calvora
