// The HTTP client the upload uses: libcurl on Linux, WinHTTP on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "common/result.h"

namespace calvora::platform {

inline constexpr std::chrono::milliseconds kHttpTimeout{20000}; // whole exchange
inline constexpr std::size_t kHttpMaxReplyBytes = 8u << 20;     // 8 MiB
inline constexpr long kHttpMaxRedirects = 10;
inline std::string httpUserAgent() { return std::string("Calvora-Agent/") + build::kVersion; }

struct HttpRequest {
  std::string method = "POST"; // "POST" or "GET"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers; // each replaces any earlier value
  std::string body;                                         // sent with its length (no chunking)
  std::chrono::milliseconds timeout = kHttpTimeout;         // whole exchange, body included
  std::size_t maxReplyBytes = kHttpMaxReplyBytes;           // a longer reply body fails to read
  // Test hook: a PEM file of trusted roots used instead of the system's
  // trust store. Empty (always, in the agent) means the system's roots.
  std::string caFile;
};

struct HttpReply {
  int status = 0;
  std::string body;
};

// Which stage of the exchange failed.
enum class HttpFailure {
  CreateRequest, // the URL does not parse
  Network,       // no reply: connection, TLS, proxy, scheme, redirects, time limit
  ReadBody,      // the reply head arrived but its body could not be read whole
};

struct HttpError {
  HttpFailure stage;
  Error cause;
};

// One exchange. Redirects are followed (at most 10; 301/302/303 go on as
// GET without body, 307/308 repeat the request with its body); proxies come
// from the environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY); certificates are
// checked against the system's trusted roots; only http and https are spoken.
//
// URL handling: a URL that does not parse is CreateRequest; a URL that
// parses but has no scheme ("host/path") or another scheme than http/https
// is Network, like any other request that gets no reply.
struct HttpOutcome {
  bool ok = false;
  HttpReply reply;
  HttpError error{HttpFailure::Network, Error()};
};
HttpOutcome httpExchange(const HttpRequest &request);

} // namespace calvora::platform
