// Test support for the SNMP client: datagram fixtures kept as hex text, and
// a UDP responder on loopback that answers each request with datagrams of
// the test's choosing (replayed fixtures, for what a real agent never sends).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace calvora::test {

using Octets = std::vector<std::uint8_t>;

// tests/fixtures/snmp/NAME.hex: hex octet pairs; "#" starts a comment line.
inline Octets fixtureSnmp(const std::string &nom) {
  std::ifstream f(std::string(CALVORA_FIXTURES) + "/snmp/" + nom + ".hex");
  if (!f) throw std::runtime_error("fixture manquante : " + nom);
  Octets out;
  std::string ligne;
  while (std::getline(f, ligne)) {
    if (ligne.starts_with("#")) continue;
    std::istringstream mots(ligne);
    std::string paire;
    while (mots >> paire)
      out.push_back(static_cast<std::uint8_t>(std::stoul(paire, nullptr, 16)));
  }
  return out;
}

// Offset of the four request-id octets of a v2c message (request or
// response) whose id is encoded on four octets, as the client always does.
inline std::size_t positionRequestId(const Octets &m) {
  std::size_t p = 0;
  auto entete = [&](bool entrer) {
    if (p + 2 > m.size()) throw std::runtime_error("message trop court");
    std::size_t longueur = m[p + 1], taille = 2;
    if (longueur & 0x80) {
      taille += longueur & 0x7F;
      longueur = 0;
      for (std::size_t i = p + 2; i < p + taille; ++i)
        longueur = (longueur << 8) | m.at(i);
    }
    p += taille + (entrer ? 0 : longueur);
  };
  entete(true);  // message
  entete(false); // version
  entete(false); // community
  entete(true);  // PDU
  if (p + 6 > m.size() || m[p] != 0x02 || m[p + 1] != 0x04) throw std::runtime_error("id non trouvé");
  return p + 2;
}

// `reponse` carrying the request id of `requete`.
inline Octets avecIdDe(Octets reponse, const Octets &requete) {
  std::size_t r = positionRequestId(reponse), q = positionRequestId(requete);
  std::copy(requete.begin() + q, requete.begin() + q + 4, reponse.begin() + r);
  return reponse;
}

// Listens on 127.0.0.1 (ephemeral port) on its own thread; for every request
// received, sends back the datagrams `script` returns, in order.
class RepondeurUDP {
public:
  using Script = std::function<std::vector<Octets>(const Octets &requete, int numero)>;

  explicit RepondeurUDP(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t la = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &la) != 0)
      throw std::runtime_error("répondeur UDP impossible");
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  ~RepondeurUDP() {
    arret_ = true;
    fil_.join();
    ::close(fd_);
  }
  RepondeurUDP(const RepondeurUDP &) = delete;
  RepondeurUDP &operator=(const RepondeurUDP &) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<Octets> requetes() {
    std::lock_guard l(m_);
    return recues_;
  }

private:
  void servir() {
    Octets tampon(65536);
    while (!arret_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in de{};
      socklen_t lde = sizeof de;
      ssize_t n = ::recvfrom(fd_, tampon.data(), tampon.size(), 0, reinterpret_cast<sockaddr *>(&de), &lde);
      if (n < 0) continue;
      Octets requete(tampon.begin(), tampon.begin() + n);
      int numero;
      {
        std::lock_guard l(m_);
        recues_.push_back(requete);
        numero = static_cast<int>(recues_.size());
      }
      for (const auto &d : script_(requete, numero))
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&de), lde);
    }
  }

  Script script_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> arret_{false};
  std::mutex m_;
  std::vector<Octets> recues_;
  std::thread fil_;
};

} // namespace calvora::test
