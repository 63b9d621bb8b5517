// Exact-path routing: each API path matches only itself (no trailing slash,
// no sub-path; the query string plays no part), every method reaches its
// handler, and every other path goes to the fallback.
#pragma once

#include <map>
#include <string>

#include "shell/http_types.h"

namespace calvora::shell {

struct Router {
  std::map<std::string, Handler, std::less<>> routes;
  Handler fallback;

  void operator()(const Request &req, Response &res) const;
};

} // namespace calvora::shell
