// Upload of a finished inventory to the central service.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "common/result.h"
#include "discovery/equipement.h"
#include "platform/http_client.h"

namespace calvora {

inline constexpr const char *kAgentVersion = build::kVersion; // "1.0.0"

// The central service's reply.
struct ApiResponse {
  bool success = false;
  std::int64_t scan_id = 0;
  std::int64_t nb_equipements = 0;
  std::string error;
};

// POSTs the inventory to apiUrl with the key in X-Api-Key and decodes the
// reply. The error texts start with one of:
//   "erreur de création de la requête : "   the URL does not parse
//   "erreur réseau lors de l'envoi : "       no reply (transport, TLS, time limit, redirects)
//   "erreur de lecture de la réponse : "     the reply body could not be read whole
//   "réponse serveur invalide (code N) : "   then the whole body as received
//   "erreur API : " / "erreur API (code N)"  a valid reply whose status is not 200
Result<ApiResponse> PushScan(const std::string &apiUrl, const std::string &apiKey,
                             const std::vector<Equipement> &equipements, const std::string &subnet);

// ---- Parts of the exchange, also used by the tests ----

// The upload body: {"agent_version","ip_reseau","equipements"} compact, every
// leaf a string, "equipements" null when the list is empty.
std::string scanPayload(const std::vector<Equipement> &equipements, const std::string &subnet);

// Exactly one JSON value, an object or null; member names without regard to
// case; a wrong type, a fraction or an integer outside int64 is an error.
Result<ApiResponse> decodeApiResponse(std::string_view body);

// Internal settings of the exchange; PushScan uses the defaults.
struct PushOptions {
  std::chrono::milliseconds timeout = platform::kHttpTimeout;
  std::string caFile; // test hook: trusted roots instead of the system's
};
Result<ApiResponse> pushScanWith(const std::string &apiUrl, const std::string &apiKey,
                                 const std::vector<Equipement> &equipements, const std::string &subnet,
                                 const PushOptions &options);

} // namespace calvora
