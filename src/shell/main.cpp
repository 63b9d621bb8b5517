// Calvora Agent: serves the page and the local API on localhost:8090, opens
// the page in the default browser and stays in the foreground.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>

#include "build_config.h"
#include "common/resources.h"
#include "discovery/scanner.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/console.h"
#include "shell/http_server.h"
#include "shell/limits.h"
#include "upload/push.h"

namespace {

using namespace calvora;
using namespace calvora::shell;

[[noreturn]] void fatal(const std::string &text) {
  std::cout.flush();
  std::cerr << fatalLine(std::time(nullptr), text) << std::flush;
  std::exit(1);
}

} // namespace

int main() {
  platform::prepareConsole(); // UTF-8 output on a Windows console

  auto site = openStaticSite(resources::webFiles());
  if (!site) fatal(site.error().text);

  // The one scan record of the process, kept until the process ends.
  auto job = std::make_shared<ScanJob>();
  job->pipeline = ScanReseau;
  job->upload = PushScan;
  job->loadSettings = [] { return loadConfig(); };

  AgentSetup setup;
  setup.port = kPort;
  setup.configPath = configPath();
  setup.defaultApiURL = build::kDefaultApiURL;
  setup.site = std::move(site).value();
  setup.job = job;
  Handler handler = makeAgentHandler(std::move(setup));

  const std::string url = pageUrl(kPort);
  openBrowser(url); // starts the launcher and returns without waiting
  std::cout << bannerText(build::kVersion, url) << std::flush;

  auto server = HttpServer::listen(kListenAddress, kPort, std::move(handler));
  if (!server) fatal(server.error().text);
  const Status served = (*server)->serve();
  fatal(served ? "le serveur s'est arrêté" : served.error().text);
}
