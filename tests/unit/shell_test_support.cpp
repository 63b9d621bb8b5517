/*
 * Runs the agent's HTTP handler in-process for tests and talks to it over loopback. send opens a
 * new TCP connection for each call, writes one HTTP/1.1 request with Connection: close, and parses
 * the whole reply. AgentUnderTest listens on an ephemeral port first. It then builds the handler,
 * whose setup needs that port, and puts it into a shared slot that the server's callback already
 * points at. A background thread serves until the destructor stops it and joins it.
 */
#include "shell_test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "build_config.h"
#include "common/resources.h"

namespace calvora::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Secrets sealed by the tests use a key in a folder of their own, never the
// user's real one.
const bool kOwnKeyFolder = [] {
  // The static TempDir lives until the process exits, and setting the variable during static
  // initialization makes it apply before main runs the tests.
  static TempDir keys;
  setEnv("XDG_CONFIG_HOME", keys.path.string());
  return true;
}();

} // namespace

Reply send(std::uint16_t port, const Call &call) {
  asio::io_context io;
  tcp::socket sock(io);
  sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));

  http::request<http::string_body> req;
  req.method_string(call.method);
  req.target(call.target);
  req.version(11);
  bool hostGiven = false;
  for (const auto &[name, value] : call.headers) {
    req.insert(name, value);
    // The comparison ignores case, so a test's own "host" header replaces the default one.
    hostGiven = hostGiven || boost::beast::iequals(name, "host");
  }
  if (call.sendHost && !hostGiven) req.set(http::field::host, "localhost:" + std::to_string(port));
  req.set(http::field::connection, "close");
  req.body() = call.body;
  // POST and PUT always get a Content-Length, which is 0 for an empty body; other methods with an
  // empty body are sent without one.
  if (!call.body.empty() || call.method == "POST" || call.method == "PUT") req.prepare_payload();
  http::write(sock, req);

  boost::beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // 16 << 20 is 16777216 bytes; a larger reply body makes http::read throw.
  parser.body_limit(16u << 20);
  // A HEAD reply has a Content-Length but no body, so without skip the parser would wait for bytes
  // that never come.
  parser.skip(call.method == "HEAD");
  http::read(sock, buf, parser);
  Reply r;
  r.status = parser.get().result_int();
  for (const auto &f : parser.get()) {
    std::string name(f.name_string());
    for (auto &c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When a header name repeats, only its last value is kept, because the map is keyed by name.
    r.headers[name] = std::string(f.value());
  }
  r.body = parser.get().body();
  return r;
}

AgentUnderTest::AgentUnderTest(int maxConnections) : job_(std::make_shared<shell::ScanJob>()) {
  const std::string cfgPath = configPath();
  job_->loadSettings = [cfgPath] { return shell::loadConfig(cfgPath); };
  // The handler needs the port, known only once listening: the server calls
  // through a slot filled right after.
  handler_ = std::make_shared<shell::Handler>();
  auto listening = shell::HttpServer::listen(
      "127.0.0.1", 0, [h = handler_](const shell::Request &req, shell::Response &res) { (*h)(req, res); },
      maxConnections);
  if (!listening) throw std::runtime_error(listening.error().text);
  server_ = std::move(listening).value();

  shell::AgentSetup setup;
  setup.port = server_->port();
  setup.configPath = cfgPath;
  setup.defaultApiURL = build::kDefaultApiURL;
  setup.site = shell::openStaticSite(resources::webFiles()).value();
  setup.job = job_;
  *handler_ = shell::makeAgentHandler(std::move(setup));
  serving_ = std::thread([this] { EXPECT_TRUE(server_->serve().ok()); });
}

AgentUnderTest::~AgentUnderTest() {
  server_->stop();
  serving_.join();
}

std::string AgentUnderTest::waitFinished() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string doc;
  while (std::chrono::steady_clock::now() < deadline) {
    doc = get(port(), "/api/scan/status").body;
    // This is a plain substring test on the JSON text, so it matches only the compact form with no
    // spaces around the colon.
    if (doc.find("\"termine\":true") != std::string::npos) return doc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the scan did not finish: " << doc;
  return doc;
}

} // namespace calvora::testing
