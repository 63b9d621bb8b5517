#include "enrichment/snmp_client.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <limits>
#include <optional>
#include <random>

namespace calvora::snmp {

namespace asio = boost::asio;
using asio::ip::udp;

struct Client::Etat {
  asio::io_context io;
  udp::socket socket{io};
  Cible cible;
  std::mt19937 alea{std::random_device{}()};
};

Client::Client(std::unique_ptr<Etat> e) : etat_(std::move(e)) {}
Client::Client(Client &&) noexcept = default;
Client &Client::operator=(Client &&) noexcept = default;
Client::~Client() { fermer(); }

void Client::fermer() {
  if (!etat_) return;
  boost::system::error_code ignore;
  etat_->socket.close(ignore);
}

Result<Client> Client::ouvrir(const Cible &cible) {
  boost::system::error_code ec;
  auto adresse = asio::ip::make_address(cible.ip, ec);
  if (ec) return Error("adresse de l'équipement invalide : « " + cible.ip + " »");
  auto etat = std::make_unique<Etat>();
  etat->cible = cible;
  udp::endpoint destination(adresse, cible.port);
  etat->socket.open(destination.protocol(), ec);
  if (!ec) etat->socket.connect(destination, ec);
  if (ec) return Error("création de la socket UDP impossible : " + ec.message());
  return Client(std::move(etat));
}

namespace {

// Waits until `limite` for a reply carrying `requestId`; other datagrams and
// receive errors (such as a port-unreachable report) are ignored.
std::optional<Reponse> attendreReponse(asio::io_context &io, udp::socket &socket, std::int64_t requestId,
                                       std::chrono::steady_clock::time_point limite) {
  std::vector<std::uint8_t> tampon(kTailleMaxDatagramme);
  std::optional<Reponse> trouvee;
  bool enAttente = false;
  std::function<void()> recevoir = [&] {
    enAttente = true;
    socket.async_receive(asio::buffer(tampon), [&](const boost::system::error_code &ec, std::size_t n) {
      enAttente = false;
      if (!ec) {
        auto r = decoderReponse(std::span<const std::uint8_t>(tampon.data(), n));
        if (r && r->requestId == requestId) {
          trouvee = std::move(*r);
          return;
        }
      } else if (ec != asio::error::connection_refused) {
        return; // cancelled, or a socket fault that waiting will not mend
      }
      if (std::chrono::steady_clock::now() < limite) recevoir();
    });
  };
  io.restart();
  recevoir();
  while (!trouvee && std::chrono::steady_clock::now() < limite && enAttente)
    io.run_one_until(limite);
  if (enAttente) {
    boost::system::error_code ignore;
    socket.cancel(ignore);
    io.restart();
    io.run(); // lets the cancelled receive complete before `tampon` goes away
  }
  return trouvee;
}

} // namespace

Result<std::vector<Variable>> Client::get(const std::vector<std::string> &oids) {
  if (!etat_ || !etat_->socket.is_open()) return Error("client SNMP fermé");
  // Ids from 2^24 up are always encoded on four octets.
  std::uniform_int_distribution<std::int32_t> tirage(1 << 24, std::numeric_limits<std::int32_t>::max());
  const std::int32_t requestId = tirage(etat_->alea);
  auto requete = encoderGetRequest(etat_->cible.community, requestId, oids);
  if (!requete) return requete.error();

  // Every attempt re-sends the same request, so a late reply to an earlier
  // attempt is as good as one to the last.
  const int tentatives = 1 + std::max(0, etat_->cible.reprises);
  for (int i = 0; i < tentatives; ++i) {
    boost::system::error_code ec;
    etat_->socket.send(asio::buffer(*requete), 0, ec);
    if (ec) return Error("envoi de la requête SNMP impossible : " + ec.message());
    auto limite = std::chrono::steady_clock::now() + etat_->cible.delai;
    if (auto r = attendreReponse(etat_->io, etat_->socket, requestId, limite)) return std::move(r->variables);
  }
  return Error("pas de réponse de " + etat_->cible.ip + " après " + std::to_string(tentatives) +
               " tentatives");
}

} // namespace calvora::snmp
