/*
 * Builds SNMP v2c GetRequest datagrams in BER and decodes Response datagrams into typed variables.
 * Encoding nests tag-length-value strings from the inside out. Each OID is bound to NULL, the
 * bindings go into a sequence, and the three PDU header integers come before them. Version and
 * community then wrap the GetRequest. Decoding walks the same nesting with one Lecteur per level,
 * each confined to the content of its parent TLV. Every level must be used up exactly, and any
 * unexpected tag, length or value fails the whole datagram with a message that names the level.
 */
#include "enrichment/snmp_ber.h"

#include <charconv>
#include <limits>
#include <optional>

namespace calvora::snmp {
namespace {

// ---- Encoding ----

void ajouterLongueur(std::string &out, std::size_t n) {
  // Short form for lengths up to 127; longer lengths take 0x80 plus the count of big-endian octets
  // that follow: 300 gives 0x82 0x01 0x2C.
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
    return;
  }
  std::string octets;
  for (; n > 0; n >>= 8)
    octets.insert(octets.begin(), static_cast<char>(n & 0xFF));
  out.push_back(static_cast<char>(0x80 | octets.size()));
  out += octets;
}

std::string tlv(std::uint8_t t, std::string_view contenu) {
  std::string out;
  out.push_back(static_cast<char>(t));
  ajouterLongueur(out, contenu.size());
  out += contenu;
  return out;
}

// Shortest two's complement form.
std::string entier(std::int64_t v) {
  std::string octets;
  for (int i = 7; i >= 0; --i)
    octets.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  // Leading octets are dropped while they only repeat the sign of the next octet: 127 keeps 0x7F,
  // 128 keeps 0x00 0x80, and -1 keeps the single octet 0xFF.
  std::size_t debut = 0;
  // Stopping before the last octet keeps zero as one 0x00 octet rather than an empty content.
  while (debut < 7) {
    auto o = static_cast<std::uint8_t>(octets[debut]);
    auto suivant = static_cast<std::uint8_t>(octets[debut + 1]);
    bool redondant = (o == 0x00 && !(suivant & 0x80)) || (o == 0xFF && (suivant & 0x80));
    if (!redondant) break;
    ++debut;
  }
  return tlv(tag::Integer, std::string_view(octets).substr(debut));
}

// Base-128 digits, most significant first, with the high bit set on all but the last: 840 gives
// 0x86 0x48. Ten groups cover any 64-bit value.
void ajouterSousIdentifiant(std::string &out, std::uint64_t v) {
  char groupes[10];
  int n = 0;
  do {
    groupes[n++] = static_cast<char>(v & 0x7F);
    v >>= 7;
  } while (v > 0);
  while (n > 1)
    out.push_back(static_cast<char>(groupes[--n] | 0x80));
  out.push_back(groupes[0]);
}

// ---- Decoding ----

struct Tlv {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> contenu;
};

// Reads TLVs one after another from a byte range; every length is checked
// against what remains of that range.
class Lecteur {
public:
  explicit Lecteur(std::span<const std::uint8_t> d) : d_(d) {}
  bool fini() const { return pos_ == d_.size(); }

  std::optional<Tlv> lire() {
    // A TLV needs at least a tag octet and a length octet.
    if (d_.size() - pos_ < 2) return std::nullopt;
    Tlv t;
    t.tag = d_[pos_++];
    if ((t.tag & 0x1F) == 0x1F) return std::nullopt; // multi-byte tags are never used by SNMP
    std::size_t longueur = d_[pos_++];
    if (longueur & 0x80) {
      std::size_t nOctets = longueur & 0x7F;
      // 0: indefinite form, not allowed; more than 4: beyond any datagram.
      if (nOctets == 0 || nOctets > 4 || d_.size() - pos_ < nOctets) return std::nullopt;
      longueur = 0;
      for (std::size_t i = 0; i < nOctets; ++i)
        longueur = (longueur << 8) | d_[pos_++];
    }
    // Comparing with the remaining size, not a sum, keeps a huge length from overflowing.
    if (longueur > d_.size() - pos_) return std::nullopt;
    // The span points into the caller's bytes, which must outlive the returned Tlv.
    t.contenu = d_.subspan(pos_, longueur);
    pos_ += longueur;
    return t;
  }

  std::optional<Tlv> lire(std::uint8_t attendu) {
    auto t = lire();
    // The TLV is consumed even when its tag differs; every caller then gives up on the datagram.
    if (!t || t->tag != attendu) return std::nullopt;
    return t;
  }

private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
};

std::optional<std::int64_t> lireEntierSigne(std::span<const std::uint8_t> c) {
  if (c.empty() || c.size() > 8) return std::nullopt;
  // Starting from all ones when the first octet is negative makes the shifts sign-extend: content
  // 0xFF 0x38 gives -200.
  std::uint64_t v = (c[0] & 0x80) ? ~std::uint64_t{0} : 0;
  for (std::uint8_t o : c)
    v = (v << 8) | o;
  return static_cast<std::int64_t>(v);
}

// Unsigned types; a leading zero octet may make the content 9 octets long.
std::optional<std::uint64_t> lireEntierNonSigne(std::span<const std::uint8_t> c) {
  // A 9-octet content is accepted only with a zero first octet, which shifts out: 0x00 followed by
  // eight 0xFF gives 2^64-1.
  if (c.empty() || c.size() > 9 || (c.size() == 9 && c[0] != 0)) return std::nullopt;
  std::uint64_t v = 0;
  for (std::uint8_t o : c)
    v = (v << 8) | o;
  return v;
}

std::optional<std::string> lireOid(std::span<const std::uint8_t> c) {
  if (c.empty()) return std::nullopt;
  std::string texte;
  std::size_t compte = 0;
  std::uint64_t v = 0;
  bool enCours = false;
  for (std::uint8_t o : c) {
    // Refuses a sub-identifier that would overflow 64 bits when seven more bits are shifted in.
    if (v > (std::numeric_limits<std::uint64_t>::max() >> 7)) return std::nullopt;
    v = (v << 7) | (o & 0x7F);
    enCours = (o & 0x80) != 0;
    if (enCours) continue;
    if (compte == 0) {
      // The first sub-identifier holds the first two arcs.
      std::uint64_t premier = v < 40 ? 0 : (v < 80 ? 1 : 2);
      texte += "." + std::to_string(premier) + "." + std::to_string(v - premier * 40);
      compte = 2;
    } else {
      texte += "." + std::to_string(v);
      ++compte;
    }
    if (compte > kMaxSubIdentifiers) return std::nullopt;
    v = 0;
  }
  // A last octet with its high bit set leaves a sub-identifier unfinished.
  if (enCours) return std::nullopt;
  return texte;
}

std::string octetsTexte(std::span<const std::uint8_t> c) { return std::string(c.begin(), c.end()); }

std::optional<Valeur> lireValeur(const Tlv &t) {
  switch (t.tag) {
  case tag::Integer: {
    auto v = lireEntierSigne(t.contenu);
    if (!v) return std::nullopt;
    return Valeur(*v);
  }
  case tag::Counter32:
  case tag::Gauge32:
  case tag::TimeTicks:
  case tag::Unsigned32:
  case tag::Counter64: {
    auto v = lireEntierNonSigne(t.contenu);
    if (!v) return std::nullopt;
    return Valeur(*v);
  }
  case tag::OctetString:
  case tag::Opaque:
  // These stay raw bytes; pduToString gives each tag its text form.
  case tag::IpAddress: return Valeur(octetsTexte(t.contenu));
  case tag::ObjectIdentifier: {
    auto oid = lireOid(t.contenu);
    if (!oid) return std::nullopt;
    return Valeur(std::move(*oid));
  }
  default: return Valeur(); // NULL, the exceptions and unknown types carry no value
  }
}

Error malforme(std::string_view quoi) { return Error("réponse SNMP mal formée (" + std::string(quoi) + ")"); }

} // namespace

Result<std::string> encoderOid(std::string_view dotted) {
  // Each arc must be plain digits that fit 32 bits; an empty arc from ".." or a trailing dot is
  // refused.
  if (dotted.starts_with('.')) dotted.remove_prefix(1);
  std::vector<std::uint64_t> arcs;
  while (!dotted.empty()) {
    auto point = dotted.find('.');
    std::string_view arc = dotted.substr(0, point);
    std::uint32_t v = 0;
    auto [fin, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), v);
    if (arc.empty() || ec != std::errc{} || fin != arc.data() + arc.size())
      return Error("identifiant d'objet invalide : " + std::string(dotted));
    arcs.push_back(v);
    if (point == std::string_view::npos) break;
    dotted.remove_prefix(point + 1);
    if (dotted.empty()) return Error("identifiant d'objet invalide : point final");
  }
  // The first two arcs share one sub-identifier, so arc 0 must be 0 to 2 and, below 2, arc 1 must
  // stay under 40: ".1.3" encodes as 43.
  if (arcs.size() < 2 || arcs.size() > kMaxSubIdentifiers || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
    return Error("identifiant d'objet invalide");
  std::string out;
  ajouterSousIdentifiant(out, arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i)
    ajouterSousIdentifiant(out, arcs[i]);
  return out;
}

Result<std::string> encoderGetRequest(std::string_view community, std::int32_t requestId,
                                      const std::vector<std::string> &oids) {
  std::string liaisons;
  for (const auto &oid : oids) {
    auto contenu = encoderOid(oid);
    if (!contenu) return contenu.error();
    liaisons += tlv(tag::Sequence, tlv(tag::ObjectIdentifier, *contenu) + tlv(tag::Null, ""));
  }
  // Error-status and error-index are always zero in a request.
  std::string pdu = entier(requestId) + entier(0) + entier(0) + tlv(tag::Sequence, liaisons);
  return tlv(tag::Sequence,
             entier(kVersion2c) + tlv(tag::OctetString, community) + tlv(tag::GetRequest, pdu));
}

Result<Reponse> decoderReponse(std::span<const std::uint8_t> datagram) {
  Lecteur haut(datagram);
  auto message = haut.lire(tag::Sequence);
  // Nothing may follow the outer message sequence.
  if (!message || !haut.fini()) return malforme("message");

  Lecteur m(message->contenu);
  auto version = m.lire(tag::Integer);
  auto vVersion = version ? lireEntierSigne(version->contenu) : std::nullopt;
  if (!vVersion || *vVersion != kVersion2c) return malforme("version");
  // The community is read past but not compared.
  if (!m.lire(tag::OctetString)) return malforme("communauté");
  auto pdu = m.lire(tag::Response);
  if (!pdu || !m.fini()) return malforme("PDU");

  Lecteur p(pdu->contenu);
  Reponse r;
  // The three PDU header integers, read in this order.
  std::int64_t *champs[] = {&r.requestId, &r.errorStatus, &r.errorIndex};
  for (std::int64_t *champ : champs) {
    auto t = p.lire(tag::Integer);
    auto v = t ? lireEntierSigne(t->contenu) : std::nullopt;
    if (!v) return malforme("en-tête du PDU");
    *champ = *v;
  }
  auto liste = p.lire(tag::Sequence);
  if (!liste || !p.fini()) return malforme("liste des variables");

  Lecteur l(liste->contenu);
  while (!l.fini()) {
    auto liaison = l.lire(tag::Sequence);
    if (!liaison) return malforme("variable");
    Lecteur v(liaison->contenu);
    auto oid = v.lire(tag::ObjectIdentifier);
    auto texteOid = oid ? lireOid(oid->contenu) : std::nullopt;
    auto valeur = v.lire();
    auto decodee = valeur ? lireValeur(*valeur) : std::nullopt;
    // Each binding must hold exactly an OID and one value.
    if (!texteOid || !decodee || !v.fini()) return malforme("variable");
    // The tag is kept with the value so that pduToString can tell INTEGER from Counter32 and the
    // other types.
    r.variables.push_back(Variable{std::move(*texteOid), valeur->tag, std::move(*decodee)});
  }
  return r;
}

} // namespace calvora::snmp
