/*
 * Builds the agent's single handler. The setup is moved into one shared read-only record, captured
 * by each route closure and by the outer gate closure, so it lives as long as any of them.
 */
#include "shell/app.h"

#include "shell/access_gate.h"
#include "shell/config_api.h"
#include "shell/responses.h"
#include "shell/router.h"

namespace calvora::shell {

Handler makeAgentHandler(AgentSetup setup) {
  auto s = std::make_shared<const AgentSetup>(std::move(setup));
  Router router;
  router.routes["/api/config"] = [s](const Request &req, Response &res) {
    handleConfig(s->configPath, s->defaultApiURL, req, res);
  };
  router.routes["/api/scan/start"] = [s](const Request &req, Response &res) {
    handleScanStart(s->job, req, res);
  };
  router.routes["/api/scan/status"] = [s](const Request &req, Response &res) {
    // This dereferences the job pointer, so setup.job must not be null.
    handleScanStatus(*s->job, req, res);
  };
  router.fallback = [s](const Request &req, Response &res) { serveStatic(s->site, req, res); };

  return [s, router = std::move(router)](const Request &req, Response &res) {
    // The gate runs before routing, so a refused request reaches no route and gets 403 with the
    // refusal text.
    if (!accessAllowed(req, s->port)) {
      writeError(res, kAccessDenied, http::status::forbidden);
      return;
    }
    router(req, res);
  };
}

} // namespace calvora::shell
