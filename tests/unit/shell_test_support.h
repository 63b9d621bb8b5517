// Helpers of the agent-shell tests: a temporary folder, a small HTTP client
// over loopback, and the agent's handler served in-process on an ephemeral
// port with a fake pipeline and upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "test_support.h"
#include "shell/http_server.h"

namespace calvora::testing {


struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;

  std::string header(const std::string &lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Call {
  Call(std::string m, std::string t, std::string b = {}, Headers h = {}, bool host = true)
      : method(std::move(m)), target(std::move(t)), body(std::move(b)), headers(std::move(h)),
        sendHost(host) {}
  std::string method;
  std::string target;
  std::string body;
  Headers headers;
  bool sendHost; // "Host: localhost:<port>" unless given in headers
};

// One request on a new connection to 127.0.0.1:port.
Reply send(std::uint16_t port, const Call &call);
inline Reply get(std::uint16_t port, const std::string &target) { return send(port, {"GET", target}); }
inline Reply post(std::uint16_t port, const std::string &target, const std::string &body) {
  return send(port, {"POST", target, body});
}

// The agent's handler on 127.0.0.1, ephemeral port, settings in a temporary
// folder; the scan job's pipeline and upload are whatever the test sets.
class AgentUnderTest {
public:
  explicit AgentUnderTest(int maxConnections = shell::kMaxConnections);
  ~AgentUnderTest();

  std::uint16_t port() const { return server_->port(); }
  std::string configPath() const { return dir_.file("config.json"); }
  shell::ScanJob &job() { return *job_; }

  // Polls /api/scan/status until "termine" is true; the last document.
  std::string waitFinished();

private:
  TempDir dir_;
  std::shared_ptr<shell::ScanJob> job_;
  std::shared_ptr<shell::Handler> handler_;
  std::unique_ptr<shell::HttpServer> server_;
  std::thread serving_;
};

} // namespace calvora::testing
