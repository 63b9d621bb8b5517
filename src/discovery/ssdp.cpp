/*
 * Finds UPnP devices by multicasting one SSDP search, listening for unicast replies for a set
 * time, and merging what they report into the device list. decouvrirSSDPVers opens an IPv4 UDP
 * socket on a system-chosen port and sends the search. It then runs one io_context in which a
 * deadline timer and a chain of receives share the socket and a done flag. Each datagram passes
 * through analyserReponseSSDP and then retenirReponse, keyed by the sender's address.
 * enrichirAvecSSDP then looks up each device by IP, copies SERVER and LOCATION into its specs, and
 * may re-type unknown devices from words in the SERVER text.
 */
#include "discovery/ssdp.h"

#include <array>
#include <functional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace calvora {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::udp;

// Strips only spaces and tabs from both ends, so a stray CR or other whitespace stays in place; an
// all-blank input comes back empty.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Lowercases A to Z byte by byte, so other bytes, including those of multi-byte UTF-8 characters,
// pass through unchanged and the locale plays no part.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The type an "inconnu" device gets from its SERVER text, or "" for none.
std::string_view typeSelonServeur(std::string_view server) {
  const std::string s = lowerAscii(server);
  auto contains = [&](std::string_view word) { return s.find(word) != std::string::npos; };
  // The checks run in this order and the first match wins: "Router Print Server" contains both
  // "print" and "router" and gets the printer type.
  if (contains("print")) return type::Imprimante;
  if (contains("nas") || contains("synology") || contains("qnap")) return type::Nas;
  if (contains("router") || contains("gateway")) return type::Reseau;
  return {};
}

} // namespace

std::optional<EnteteSSDP> analyserReponseSSDP(std::string_view datagramme) {
  http::response_parser<http::empty_body> parser;
  parser.skip(true); // the head only: whatever follows it is not read
  boost::beast::error_code ec;
  // The whole datagram goes in one put; a broken or request line sets ec, and a head cut short
  // before its empty line leaves is_header_done false, so either way nothing is returned.
  parser.put(asio::buffer(datagramme.data(), datagramme.size()), ec);
  if (ec || !parser.is_header_done()) return std::nullopt;

  EnteteSSDP entete;
  bool server = false, location = false, usn = false;
  // Only the first occurrence of each header counts: the seen flag skips later repeats even when
  // the first value trimmed down to "".
  auto first = [](bool &seen, std::string &into, std::string_view value) {
    if (seen) return;
    seen = true;
    into = std::string(trimBlanks(value));
  };
  for (const auto &field : parser.get()) {
    const boost::beast::string_view name = field.name_string();
    const std::string_view value(field.value().data(), field.value().size());
    if (boost::beast::iequals(name, "SERVER"))
      first(server, entete.Server, value);
    else if (boost::beast::iequals(name, "LOCATION"))
      first(location, entete.Location, value);
    else if (boost::beast::iequals(name, "USN"))
      first(usn, entete.USN, value);
  }
  return entete;
}

void retenirReponse(ReponsesSSDP &reponses, const std::string &ip, const EnteteSSDP &entete) {
  auto record = [&] {
    return std::make_shared<AppareilSSDP>(AppareilSSDP{ip, entete.Server, entete.Location, entete.USN, ""});
  };
  // A later reply from the same address replaces the stored one only when the stored record has no
  // SERVER and this reply has one; the record is rebuilt whole, so LOCATION and USN then come from
  // the newer reply too.
  auto it = reponses.find(ip);
  if (it == reponses.end()) {
    reponses.emplace(ip, record());
  } else if (it->second->Server.empty() && !entete.Server.empty()) {
    it->second = record();
  }
}

ReponsesSSDP decouvrirSSDPVers(std::chrono::milliseconds ecoute, const std::string &adresse,
                               std::uint16_t port) {
  ReponsesSSDP reponses;
  try {
    boost::system::error_code ec;
    const asio::ip::address_v4 groupe = asio::ip::make_address_v4(adresse, ec);
    if (ec) return reponses;

    asio::io_context io;
    udp::socket socket(io); // closed by its destructor on every way out
    socket.open(udp::v4(), ec);
    if (ec) return reponses;
    // Port 0 lets the system pick a free port, and the unicast replies to the search come back to
    // it.
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    if (ec) return reponses;

    // A send error is ignored: listening goes ahead all the same.
    socket.send_to(asio::buffer(ssdp::kRecherche.data(), ssdp::kRecherche.size()),
                   udp::endpoint(groupe, port), 0, ec);

    // Only the timer sets fini; the receive handler reads it so that a receive finishing after the
    // deadline still ends the chain.
    bool fini = false;
    asio::steady_timer echeance(io, ecoute);
    // Closing the socket at the deadline completes the pending receive with an error, which leaves
    // io.run with no more work.
    echeance.async_wait([&](const boost::system::error_code &e) {
      if (e) return; // cancelled: listening already ended
      fini = true;
      boost::system::error_code ignore;
      socket.close(ignore);
    });

    // Only one receive is pending at a time, so the buffer and the sender endpoint are never
    // written by two operations at once.
    std::array<char, ssdp::kTailleTampon> tampon;
    udp::endpoint expediteur;
    // Re-arms itself from its own completion handler, so each reply is parsed and stored before
    // the next receive starts; std::function lets the lambda refer to itself.
    std::function<void()> recevoir = [&] {
      socket.async_receive_from(asio::buffer(tampon), expediteur,
                                [&](const boost::system::error_code &e, std::size_t n) {
                                  if (e || fini) { // the deadline, or any other receive error
                                    // Cancelling the timer after an early receive error lets
                                    // io.run return without waiting for the deadline; the timer
                                    // handler then gets an error and does nothing.
                                    echeance.cancel();
                                    return;
                                  }
                                  const std::string texte(tampon.data(), n);
                                  if (auto entete = analyserReponseSSDP(texte)) {
                                    retenirReponse(reponses, expediteur.address().to_string(), *entete);
                                  }
                                  recevoir();
                                });
    };
    recevoir();
    // Returns once the timer has fired or been cancelled and no receive is pending.
    io.run();
    socket.close(ec);
  } catch (const std::exception &) {
    // Asio reports through error codes; anything else (memory) keeps what was gathered.
  }
  return reponses;
}

ReponsesSSDP DecouvrirSSDP(std::chrono::milliseconds ecoute) {
  return decouvrirSSDPVers(ecoute, ssdp::kGroupe, ssdp::kPort);
}

void enrichirAvecSSDP(std::vector<Equipement> &equipements, const ReponsesSSDP &reponses) {
  for (Equipement &e : equipements) {
    const auto it = reponses.find(e.IP);
    // Devices with no reply, or with a null record, are left untouched.
    if (it == reponses.end() || !it->second) continue;
    const AppareilSSDP &r = *it->second;
    if (!r.Server.empty()) e.Specs["ssdp_server"] = r.Server;
    if (!r.Location.empty()) e.Specs["ssdp_location"] = r.Location;
    // Only devices still typed unknown are re-typed, and only when a keyword matches; an empty
    // SERVER matches none and keeps the type.
    if (e.Type == type::Inconnu) {
      const std::string_view nouveau = typeSelonServeur(r.Server);
      if (!nouveau.empty()) e.Type = std::string(nouveau);
    }
  }
}

} // namespace calvora
