// A small SNMP v2c client: GET of a list of objects in one PDU over a
// connected UDP socket, with a per-attempt timeout and retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "enrichment/snmp_ber.h"

namespace calvora::snmp {

inline constexpr std::uint16_t kPortAgent = 161;
inline constexpr std::chrono::milliseconds kDelaiTentative{1500};
inline constexpr int kReprises = 1;
// Largest UDP payload; longer replies cannot exist.
inline constexpr std::size_t kTailleMaxDatagramme = 65535;

struct Cible {
  std::string ip;
  std::uint16_t port = kPortAgent;
  std::string community;
  std::chrono::milliseconds delai = kDelaiTentative; // per attempt
  int reprises = kReprises;                          // attempts after the first
};

class Client {
public:
  // Prepares a socket connected to the target; sends nothing. Fails when the
  // address cannot be used or no socket can be made.
  static Result<Client> ouvrir(const Cible &cible);

  Client(Client &&) noexcept;
  Client &operator=(Client &&) noexcept;
  ~Client(); // closes the socket

  // One GetRequest with all `oids` bound to NULL; the response's variables
  // in response order. A reply counts only when it comes from the target,
  // decodes as a v2c Response and carries this request's id; anything else
  // is ignored and the attempt keeps waiting. A non-zero error-status is
  // still a success.
  Result<std::vector<Variable>> get(const std::vector<std::string> &oids);

  void fermer();

private:
  struct Etat;
  explicit Client(std::unique_ptr<Etat> e);
  std::unique_ptr<Etat> etat_;
};

} // namespace calvora::snmp
