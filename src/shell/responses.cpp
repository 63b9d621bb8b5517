/*
 * Extracts the routed path and writes the two answer shapes of the API.
 */
#include "shell/responses.h"

namespace calvora::shell {

std::string_view targetPath(const Request &req) {
  const std::string_view target(req.target().data(), req.target().size());
  // Without a '?', find gives npos and substr keeps the whole target; "/api/config?x=1" gives
  // "/api/config".
  return target.substr(0, target.find('?'));
}

void writeJSON(Response &res, const std::function<void(json::Writer &)> &encode) {
  json::Writer w;
  encode(w);
  std::string body = w.take();
  body.push_back('\n');
  // The status is set to 200 here, replacing any status set earlier on res.
  res.result(http::status::ok);
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
}

void writeError(Response &res, std::string_view message, http::status status) {
  res.result(status);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body().assign(message);
  res.body().push_back('\n');
}

} // namespace calvora::shell
