/*
 * Decides whether a request may reach the router. Every request must carry exactly one Host header
 * that names a loopback name with the listening port. Requests to routes that change state must
 * also pass two checks: each Origin present must be one of two allowed values, and each
 * Sec-Fetch-Site present must be same-origin or none.
 */
#include "shell/access_gate.h"

#include <array>
#include <span>
#include <string>

#include <boost/beast/core/string.hpp>

namespace calvora::shell {

namespace {

std::string_view fieldText(const boost::beast::string_view v) { return {v.data(), v.size()}; }

// Host names and schemes compare without regard to ASCII letter case.
bool oneOf(std::string_view value, std::span<const std::string> allowed) {
  for (const auto &a : allowed) {
    if (boost::beast::iequals(boost::beast::string_view(value.data(), value.size()), a)) return true;
  }
  return false;
}

// Routes whose request changes settings or starts work.
bool changesState(const Request &req) {
  // The query string is stripped first, so "/api/scan/start?x=1" still counts. The scan route
  // counts for every method; the config route counts only for POST.
  const std::string_view path = targetPath(req);
  if (path == "/api/scan/start") return true;
  return path == "/api/config" && fieldText(req.method_string()) == "POST";
}

} // namespace

bool accessAllowed(const Request &req, std::uint16_t port) {
  const std::string p = std::to_string(port);
  const std::array<std::string, 3> hosts{"localhost:" + p, "127.0.0.1:" + p, "[::1]:" + p};
  std::size_t hostCount = 0;
  for (const auto &f : req.base()) {
    if (f.name() != http::field::host) continue;
    // A second Host field fails at once, as does any value outside the list. With port 8090,
    // "LOCALHOST:8090" passes, but "localhost" and "localhost:80" fail.
    if (++hostCount > 1 || !oneOf(fieldText(f.value()), hosts)) return false;
  }
  // A request with no Host field at all is also refused.
  if (hostCount != 1) return false;
  if (!changesState(req)) return true;

  const std::array<std::string, 2> origins{"http://localhost:" + p, "http://127.0.0.1:" + p};
  // Absent Origin and Sec-Fetch-Site headers pass; every one that is present is checked.
  for (const auto &f : req.base()) {
    if (f.name() == http::field::origin && !oneOf(fieldText(f.value()), origins)) return false;
    if (boost::beast::iequals(f.name_string(), "sec-fetch-site")) {
      const std::string_view site = fieldText(f.value());
      // This comparison is exact, so letter case matters here.
      if (site != "same-origin" && site != "none") return false;
    }
  }
  return true;
}

} // namespace calvora::shell
