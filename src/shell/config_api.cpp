/*
 * Serves /api/config. GET loads the stored file and answers the three plain fields, plus two
 * booleans telling whether each secret is set. POST decodes the body, merges it field by field
 * with the stored settings and saves the result. Any other method gets 405.
 */
#include "shell/config_api.h"

#include <optional>

#include "common/json.h"
#include "shell/config.h"
#include "shell/responses.h"

namespace calvora::shell {

namespace {

// The first JSON value of the body as settings: an object of texts or null;
// anything after that value is ignored.
std::optional<Config> decodeBody(std::string_view body) {
  auto v = json::parseFirstValue(body);
  if (!v) return std::nullopt;
  Config posted;
  // A null body is a valid post with every field empty. The merge then keeps the stored URL, key
  // and password.
  if (v->is_null()) return posted;
  if (!v->is_object()) return std::nullopt;
  // A member with a matching name whose value is not a string rejects the whole body.
  if (!readConfigMembers(*v, posted)) return std::nullopt;
  return posted;
}

// Returns a reference to one of its arguments, so both must outlive its use; the callers copy the
// result at once.
const std::string &nonEmptyOr(const std::string &preferred, const std::string &fallback) {
  return preferred.empty() ? fallback : preferred;
}

void answerRead(const std::string &path, Response &res) {
  const Config cfg = loadConfig(path);
  writeJSON(res, [&](json::Writer &w) {
    w.beginObject()
        .member("api_key_saisie", !cfg.ApiKey.empty())
        .member("api_url", cfg.ApiURL)
        .member("snmp_community", cfg.SNMPCommunity)
        .member("wmi_pass_saisi", !cfg.WMIPassword.empty())
        .member("wmi_user", cfg.WMIUser)
        .endObject();
  });
}

void answerSave(const std::string &path, const std::string &defaultApiURL, const Request &req,
                Response &res) {
  const auto posted = decodeBody(req.body());
  if (!posted) {
    writeError(res, "JSON invalide", http::status::bad_request);
    return;
  }
  const Config stored = loadConfig(path);
  Config merged;
  // The URL is taken from the post, then the file, then the build default. For example, an empty
  // posted URL with an empty stored one gives defaultApiURL.
  merged.ApiURL = nonEmptyOr(nonEmptyOr(posted->ApiURL, stored.ApiURL), defaultApiURL);
  merged.ApiKey = nonEmptyOr(posted->ApiKey, stored.ApiKey);
  // The community and WMI user ignore the file. An empty post gives "public" and an empty user, so
  // these can be cleared, while the two secrets can only be replaced.
  merged.SNMPCommunity = posted->SNMPCommunity.empty() ? "public" : posted->SNMPCommunity;
  merged.WMIUser = posted->WMIUser;
  merged.WMIPassword = nonEmptyOr(posted->WMIPassword, stored.WMIPassword);
  if (auto s = saveConfig(merged, path); !s) {
    writeError(res, "Erreur d'enregistrement : " + s.error().text, http::status::internal_server_error);
    return;
  }
  writeJSON(res, [](json::Writer &w) { w.beginObject().member("success", true).endObject(); });
}

} // namespace

void handleConfig(const std::string &path, const std::string &defaultApiURL, const Request &req,
                  Response &res) {
  // The method is compared as exact text, so HEAD falls through to 405.
  const std::string_view method(req.method_string().data(), req.method_string().size());
  if (method == "GET") {
    answerRead(path, res);
  } else if (method == "POST") {
    answerSave(path, defaultApiURL, req, res);
  } else {
    writeError(res, "Méthode non autorisée", http::status::method_not_allowed);
  }
}

} // namespace calvora::shell
