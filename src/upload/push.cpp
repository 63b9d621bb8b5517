/*
 * Uploads a scan to the central service and reads its answer. pushScanWith builds the body with
 * scanPayload, sends it through the platform HTTP exchange, and decodes any received body before
 * looking at the status. The read helpers treat null as keeping a field's default and reject any
 * other wrong type, which becomes an error naming the field.
 */
#include "upload/push.h"

#include <limits>

namespace calvora {
namespace {

// Reads an int64 member; null keeps the default.
bool readInteger(const json::Value &v, std::int64_t &out) {
  if (v.is_null()) return true;
  // Signed integers are taken as they are; values held as unsigned go through the range check
  // below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // An unsigned value is accepted only up to INT64_MAX, so 9223372036854775808 is refused rather
    // than wrapping to a negative id.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false; // text, fraction, boolean, object, array
}

bool readBool(const json::Value &v, bool &out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool readString(const json::Value &v, std::string &out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

Error invalidReply(int status, std::string_view body, const Error &cause) {
  Error e("réponse serveur invalide (code " + std::to_string(status) + ") : " + std::string(body));
  e.cause = std::make_shared<const Error>(cause);
  return e;
}

} // namespace

std::string scanPayload(const std::vector<Equipement> &equipements, const std::string &subnet) {
  json::Writer w;
  w.beginObject().member("agent_version", kAgentVersion).member("ip_reseau", subnet).key("equipements");
  if (equipements.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const Equipement &e : equipements)
      writeEquipement(w, e);
    w.endArray();
  }
  w.endObject();
  return w.take();
}

Result<ApiResponse> decodeApiResponse(std::string_view body) {
  auto parsed = json::parseDocument(body);
  if (!parsed) return parsed.error();
  const json::Value &doc = *parsed;
  ApiResponse r;
  // A body that is JSON null gives a reply with every default, success false.
  if (doc.is_null()) return r;
  if (!doc.is_object()) return Error("la réponse n'est pas un objet JSON");
  // Every matching member is applied in order, so a later one wins.
  for (const auto &[key, value] : doc.items()) {
    bool ok = true;
    std::string_view field;
    // Members other than these four are ignored.
    if (json::keyMatches(key, "success")) {
      ok = readBool(value, r.success), field = "success";
    } else if (json::keyMatches(key, "scan_id")) {
      ok = readInteger(value, r.scan_id), field = "scan_id";
    } else if (json::keyMatches(key, "nb_equipements")) {
      ok = readInteger(value, r.nb_equipements), field = "nb_equipements";
    } else if (json::keyMatches(key, "error")) {
      ok = readString(value, r.error), field = "error";
    }
    if (!ok) return Error("type ou valeur incorrects pour \"" + std::string(field) + "\"");
  }
  return r;
}

Result<ApiResponse> pushScanWith(const std::string &apiUrl, const std::string &apiKey,
                                 const std::vector<Equipement> &equipements, const std::string &subnet,
                                 const PushOptions &options) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = apiUrl;
  request.body = scanPayload(equipements, subnet);
  request.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", apiKey}};
  request.timeout = options.timeout;
  request.caFile = options.caFile;

  const platform::HttpOutcome outcome = platform::httpExchange(request);
  if (!outcome.ok) {
    switch (outcome.error.stage) {
    case platform::HttpFailure::CreateRequest:
      return wrapError("erreur de création de la requête", outcome.error.cause);
    case platform::HttpFailure::ReadBody:
      return wrapError("erreur de lecture de la réponse", outcome.error.cause);
    // Network falls through to the message after the switch, which also covers any other stage
    // value.
    case platform::HttpFailure::Network: break;
    }
    return wrapError("erreur réseau lors de l'envoi", outcome.error.cause);
  }

  const int status = outcome.reply.status;
  auto decoded = decodeApiResponse(outcome.reply.body);
  // The body is decoded before the status is checked, so even a 500 with a non-JSON body is
  // reported as an invalid reply with its code and full body.
  if (!decoded) return invalidReply(status, outcome.reply.body, decoded.error());
  if (status == 200) return decoded;
  // A non-200 reply uses the service's own error text when it gave one, otherwise only the status
  // code. For example, a 403 with {"error":"clé invalide"} gives "erreur API : clé invalide".
  if (!decoded->error.empty()) return Error("erreur API : " + decoded->error);
  return Error("erreur API (code " + std::to_string(status) + ")");
}

Result<ApiResponse> PushScan(const std::string &apiUrl, const std::string &apiKey,
                             const std::vector<Equipement> &equipements, const std::string &subnet) {
  // Default options mean the platform's time limit and the system's trusted roots.
  return pushScanWith(apiUrl, apiKey, equipements, subnet, PushOptions{});
}

} // namespace calvora
