// URL handling of the WinHTTP client: parsing with the failure stage the
// upload reports, redirect targets and the proxy taken from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"

namespace calvora::platform::win {

struct ParsedUrl {
  std::string scheme; // "http" or "https", lower case
  std::string host;   // lower case, IPv6 without brackets
  int port = 0;
  std::string target; // path and query, percent-encoded, starting with "/"
};

struct UrlError {
  bool malformed = false; // true: the text is no URL; false: a URL we cannot fetch
  Error error;
};

// Parses an absolute http or https URL. A text that is no URL at all
// (control characters, a bad escape or port, nothing before the first
// colon) is malformed; a URL without scheme, with another scheme or without
// host is not.
std::variant<ParsedUrl, UrlError> parseUrl(const std::string &url);

// The absolute URL that a Location header names, relative to `base`.
std::string resolveReference(const std::string &base, const std::string &location);

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string &)>;
std::optional<std::string> processEnv(const std::string &name);

// The proxy ("host:port") for a request to `url` according to HTTPS_PROXY
// (https), HTTP_PROXY (http) and NO_PROXY, upper- or lower-case names, the
// upper-case one first. No proxy for localhost and loopback addresses. An
// error for a proxy that WinHTTP cannot use (not an http proxy).
Result<std::optional<std::string>> proxyFor(const ParsedUrl &url, const EnvLookup &env);

} // namespace calvora::platform::win
