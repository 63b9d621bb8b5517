/*
 * Dispatches a request to the handler registered for its exact path, otherwise to the fallback.
 */
#include "shell/router.h"

namespace calvora::shell {

void Router::operator()(const Request &req, Response &res) const {
  if (auto it = routes.find(targetPath(req)); it != routes.end()) {
    it->second(req, res);
  } else {
    fallback(req, res);
  }
}

} // namespace calvora::shell
