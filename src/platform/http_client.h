// The HTTP client the upload uses: libcurl on Linux, WinHTTP on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace calvora::platform {

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                      // sent with its length (no chunking)
  std::chrono::milliseconds timeout{20000}; // whole exchange, body included
  std::size_t maxReplyBytes = 8u << 20;  // a longer reply body fails to read
};

struct HttpReply {
  int status = 0;
  std::string body;
};

// Which stage of the exchange failed.
enum class HttpFailure {
  CreateRequest, // the URL does not parse
  Network,       // no reply: connection, TLS, proxy, redirects, time limit
  ReadBody,      // the reply body could not be read whole
};

struct HttpError {
  HttpFailure stage;
  Error cause;
};

// One exchange. Redirects are followed (at most 10; 301/302/303 go on as
// GET without body, 307/308 repeat the request), proxies come from the
// environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY), certificates are checked
// against the system's trusted roots.
struct HttpOutcome {
  bool ok = false;
  HttpReply reply;
  HttpError error{HttpFailure::Network, Error()};
};
HttpOutcome httpExchange(const HttpRequest& request);

} // namespace calvora::platform
