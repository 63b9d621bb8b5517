// The agent's request handler: the access gate, then the router with the
// three API routes and the page files as the catch-all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/http_types.h"
#include "shell/scan_job.h"
#include "shell/static_site.h"

namespace calvora::shell {

struct AgentSetup {
  std::uint16_t port = 0;    // the listening port, for the Host/Origin checks
  std::string configPath;    // the settings file
  std::string defaultApiURL; // stored when no URL is set
  StaticSite site;           // the page files
  std::shared_ptr<ScanJob> job;
};

Handler makeAgentHandler(AgentSetup setup);

} // namespace calvora::shell
