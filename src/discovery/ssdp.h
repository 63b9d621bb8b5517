// SSDP (UPnP) discovery and its merge into the device list.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/equipement.h"

namespace calvora {

namespace ssdp {
inline constexpr const char *kGroupe = "239.255.255.250";
inline constexpr std::uint16_t kPort = 1900;
inline constexpr std::size_t kTailleTampon = 4096; // one datagram at a time
// The search datagram (94 bytes), sent once.
inline constexpr std::string_view kRecherche = "M-SEARCH * HTTP/1.1\r\n"
                                               "HOST: 239.255.255.250:1900\r\n"
                                               "MAN: \"ssdp:discover\"\r\n"
                                               "MX: 3\r\n"
                                               "ST: ssdp:all\r\n"
                                               "\r\n";
} // namespace ssdp

// One record per replying address.
struct AppareilSSDP {
  std::string IP;
  std::string Server;
  std::string Location;
  std::string USN;
  std::string NomAppareil; // never filled: the description document is not fetched
};

using ReponsesSSDP = std::unordered_map<std::string, std::shared_ptr<AppareilSSDP>>;

// Sends one M-SEARCH and gathers unicast replies for `ecoute`, always the
// whole time. Never fails: without a socket the map comes back empty.
ReponsesSSDP DecouvrirSSDP(std::chrono::milliseconds ecoute);

// Adds ssdp_server / ssdp_location and may re-type "inconnu" devices.
void enrichirAvecSSDP(std::vector<Equipement> &equipements, const ReponsesSSDP &reponses);

// ---- Parts of the search, also used by the tests ----

// The SERVER, LOCATION and USN values of an HTTP/1.x response head (names
// without regard to case, first value of a repeated header, blanks trimmed,
// "" when absent). Nothing for a request line or a head not closed by its
// empty line; bytes after the head are ignored.
struct EnteteSSDP {
  std::string Server;
  std::string Location;
  std::string USN;
};
std::optional<EnteteSSDP> analyserReponseSSDP(std::string_view datagramme);

// Stores a reply from `ip`: the first one stays, unless it had no SERVER and
// this one has.
void retenirReponse(ReponsesSSDP &reponses, const std::string &ip, const EnteteSSDP &entete);

// DecouvrirSSDP with the destination given (an IPv4 address in text).
ReponsesSSDP decouvrirSSDPVers(std::chrono::milliseconds ecoute, const std::string &adresse,
                               std::uint16_t port);

} // namespace calvora
