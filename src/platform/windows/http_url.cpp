/*
 * Parses and checks URLs for the WinHTTP client, resolves redirect targets against the current
 * URL, and picks a proxy from the environment. parseUrl splits a URL into lower-case scheme and
 * host, a port and an escaped request target. It separates malformed input from well-formed but
 * unusable URLs, such as a scheme other than http or https, or an empty host. proxyFor reads
 * HTTP_PROXY, HTTPS_PROXY and NO_PROXY through the given lookup, and processEnv is the lookup for
 * the real process environment. An empty optional from proxyFor means no proxy.
 */
#include "platform/windows/http_url.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/windows/win_util.h"

namespace calvora::platform::win {

namespace {

// The largest value, in characters, that a Windows environment variable can hold.
constexpr DWORD kMaxEnvChars = 32767;

std::string lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only spaces and tabs are trimmed; an all-blank string gives "".
std::string trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// malformed sets the flag that httpExchange uses to report a bad configured URL as CreateRequest;
// unusable leaves it false.
UrlError malformed(const std::string &why) { return UrlError{true, Error(why)}; }
UrlError unusable(const std::string &why) { return UrlError{false, Error(why)}; }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Percent-encodes what may not travel raw in a request line (space,
// non-ASCII bytes); checks the escapes already there.
std::optional<std::string> encodeTarget(const std::string &raw) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      if (!isHex(raw[i + 1]) || !isHex(raw[i + 2])) return std::nullopt;
    }
    if (c == ' ' || c >= 0x80) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Scheme per RFC 3986: a letter, then letters, digits, "+", "-", ".".
std::optional<std::string> schemeOf(const std::string &url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

bool parseIpv4(const std::string &s, in_addr &out) { return ::inet_pton(AF_INET, s.c_str(), &out) == 1; }

bool isLoopback(const std::string &host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  // Any 127.x.x.x address counts, because the first byte of the network-order address is the first
  // octet.
  return parseIpv4(host, a) && reinterpret_cast<const unsigned char *>(&a)[0] == 127;
}

// One NO_PROXY entry against the request's host and port.
bool bypassMatches(std::string entry, const ParsedUrl &url) {
  entry = lower(trim(entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  // IPv4 network in CIDR form.
  if (const auto slash = entry.find('/'); slash != std::string::npos) {
    in_addr net{}, host{};
    if (!parseIpv4(entry.substr(0, slash), net) || !parseIpv4(url.host, host)) return false;
    const int bits = std::atoi(entry.c_str() + slash + 1);
    if (bits < 0 || bits > 32) return false;
    // The /0 case is set apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ntohl(net.s_addr) & mask) == (ntohl(host.s_addr) & mask);
  }
  // An optional port limits the entry to that port.
  if (const auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) {
    if (std::atoi(entry.c_str() + colon + 1) != url.port) return false;
    entry.resize(colon);
  }
  if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
  if (entry.front() == '.') // subdomains only
    return url.host.size() > entry.size() &&
           url.host.compare(url.host.size() - entry.size(), entry.size(), entry) == 0;
  if (url.host == entry) return true;
  const std::string suffix = "." + entry;
  return url.host.size() > suffix.size() &&
         url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tries the upper-case name, then the lower-case one; an empty value counts as unset.
std::optional<std::string> firstSet(const EnvLookup &env, const std::string &upper) {
  if (auto v = env(upper); v && !v->empty()) return v;
  if (auto v = env(lower(upper)); v && !v->empty()) return v;
  return std::nullopt;
}

} // namespace

std::variant<ParsedUrl, UrlError> parseUrl(const std::string &url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return malformed("caractère de contrôle dans l'URL");
  if (!url.empty() && url[0] == ':') return malformed("schéma absent de l'URL");
  const auto scheme = schemeOf(url);
  if (!scheme) {
    // Text with "://" whose scheme fails the RFC 3986 rules is malformed; anything else without a
    // scheme is reported as an unsupported empty scheme.
    if (url.find("://") != std::string::npos) return malformed("schéma invalide dans l'URL");
    return unusable("schéma de protocole non pris en charge \"\"");
  }
  std::string rest = url.substr(scheme->size() + 1);

  ParsedUrl out;
  out.scheme = *scheme;
  std::string authority;
  if (rest.rfind("//", 0) == 0) {
    const auto end = rest.find_first_of("/?#", 2);
    authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rest = end == std::string::npos ? "" : rest.substr(end);
  }
  // Leave out the fragment; user information is not used.
  if (const auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return malformed("adresse IPv6 non fermée dans l'URL");
    out.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return malformed("port invalide dans l'URL");
    if (!after.empty()) portText = after.substr(1);
  } else {
    const auto colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (out.host.find_first_of(" %\"<>\\^`{|}") != std::string::npos)
    return malformed("nom d'hôte invalide dans l'URL");
  out.host = lower(out.host);
  if (!portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        }))
      return malformed("port invalide dans l'URL");
    out.port = std::atoi(portText.c_str());
    if (out.port > 65535) return malformed("port invalide dans l'URL");
  }
  auto target = encodeTarget(rest);
  if (!target) return malformed("séquence d'échappement invalide dans l'URL");

  if (out.scheme != "http" && out.scheme != "https")
    return unusable("schéma de protocole non pris en charge \"" + out.scheme + "\"");
  if (out.host.empty()) return unusable("aucun hôte dans l'URL");
  if (out.port == 0) out.port = out.scheme == "https" ? 443 : 80;
  out.target = target->empty() || (*target)[0] == '?' ? "/" + *target : *target;
  return out;
}

std::string resolveReference(const std::string &base, const std::string &location) {
  if (schemeOf(location)) return location;
  const auto scheme = schemeOf(base).value_or("http");
  if (location.rfind("//", 0) == 0) return scheme + ":" + location;
  // scheme://authority of the base
  std::size_t pathStart = base.find("://");
  pathStart = pathStart == std::string::npos ? 0 : base.find_first_of("/?#", pathStart + 3);
  const std::string origin = base.substr(0, pathStart);
  std::string basePath = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  basePath.resize(std::min(basePath.find_first_of("?#"), basePath.size()));
  if (basePath.empty()) basePath = "/";
  if (location.empty()) return origin + basePath;
  if (location[0] == '/') return origin + location;
  if (location[0] == '?') return origin + basePath + location;
  return origin + basePath.substr(0, basePath.rfind('/') + 1) + location;
}

std::optional<std::string> processEnv(const std::string &name) {
  std::wstring buf(kMaxEnvChars, L'\0');
  ::SetLastError(0);
  const DWORD n = ::GetEnvironmentVariableW(widen(name).c_str(), buf.data(), kMaxEnvChars);
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  // A result at the buffer size means the value did not fit, and it is treated as absent.
  if (n >= kMaxEnvChars) return std::nullopt;
  buf.resize(n);
  return narrow(buf);
}

Result<std::optional<std::string>> proxyFor(const ParsedUrl &url, const EnvLookup &env) {
  // Loopback hosts are never proxied, whatever the environment says.
  if (isLoopback(url.host)) return std::optional<std::string>();
  const auto proxy = firstSet(env, url.scheme == "https" ? "HTTPS_PROXY" : "HTTP_PROXY");
  if (!proxy) return std::optional<std::string>();
  if (const auto bypass = firstSet(env, "NO_PROXY")) {
    std::size_t start = 0;
    // The `<=` bound lets an empty last entry, as after a trailing comma, be visited;
    // bypassMatches rejects it.
    while (start <= bypass->size()) {
      auto end = bypass->find(',', start);
      if (end == std::string::npos) end = bypass->size();
      if (bypassMatches(bypass->substr(start, end - start), url)) return std::optional<std::string>();
      start = end + 1;
    }
  }
  // "host:port" or "http://[user@]host:port[/]"; only http proxies.
  std::string p = trim(*proxy);
  if (const auto s = schemeOf(p); s && p.find("://") != std::string::npos) {
    if (*s != "http") return Error("proxy non pris en charge : " + p);
    p.erase(0, s->size() + 3);
  }
  if (const auto slash = p.find('/'); slash != std::string::npos) p.resize(slash);
  if (const auto at = p.rfind('@'); at != std::string::npos) p.erase(0, at + 1);
  if (p.empty()) return Error("proxy invalide : " + *proxy);
  // A bracketed IPv6 host without a port ends in "]", so it also gets ":80" even though it
  // contains colons.
  if (p.find(':') == std::string::npos || p.back() == ']') p += ":80";
  return std::optional<std::string>(p);
}

} // namespace calvora::platform::win
