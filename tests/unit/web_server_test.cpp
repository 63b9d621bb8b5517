/*
 * Tests the agent's HTTP front end with real loopback requests to an AgentUnderTest. It covers the
 * embedded page files and their content types, the redirect and the plain 404 replies, the Host,
 * Origin and Sec-Fetch-Site checks, the 64 KiB body limit and the connection cap. Each test starts
 * its own agent on a fresh port and compares page bodies with the files from
 * resources::webFiles().
 */
#include <chrono>
#include <future>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "common/resources.h"
#include "shell_test_support.h"

using namespace calvora::testing;

namespace {

// An unknown name returns an empty string, so the body comparison then expects an empty body.
std::string webFile(std::string_view name) {
  for (const auto &f : calvora::resources::webFiles())
    if (f.name == name) return std::string(f.data);
  return {};
}

} // namespace

TEST(WebServer, ServesThePageFilesUnchangedAndPlain404s) {
  AgentUnderTest agent;
  struct Case {
    std::string target, file, type;
  };
  // A query string does not change which file is served: "/?x=1" must match "/" byte for byte.
  for (const Case &c : {Case{"/", "index.html", "text/html; charset=utf-8"},
                        Case{"/?x=1", "index.html", "text/html; charset=utf-8"},
                        Case{"/app.js", "app.js", "text/javascript; charset=utf-8"},
                        Case{"/style.css", "style.css", "text/css; charset=utf-8"}}) {
    const Reply r = get(agent.port(), c.target);
    EXPECT_EQ(r.status, 200u) << c.target;
    EXPECT_EQ(r.header("content-type"), c.type) << c.target;
    EXPECT_EQ(r.body, webFile(c.file)) << c.target;
  }

  // "./" resolved against "/index.html" gives "/", so the page's only address is the root.
  const Reply moved = get(agent.port(), "/index.html");
  EXPECT_EQ(moved.status, 301u);
  EXPECT_EQ(moved.header("location"), "./");

  // Trailing slashes, bare API prefixes, extra path segments and a doubled leading slash must all
  // give the same plain 404, for both GET and POST.
  for (const char *target :
       {"/api/config/", "/api/", "/api/scan", "/api/scan/status/x", "/nope.html", "//app.js"}) {
    for (const char *method : {"GET", "POST"}) {
      const Reply r = send(agent.port(), {method, target});
      EXPECT_EQ(r.status, 404u) << method << " " << target;
      EXPECT_EQ(r.body, "404 page not found\n") << target;
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    }
  }
}

TEST(WebServer, RefusesForeignHostsOriginsAndCrossSiteRequests) {
  AgentUnderTest agent;
  const std::string p = std::to_string(agent.port());
  const std::string okOrigin = "http://localhost:" + p;
  struct Case {
    const char *what;
    Call call;
    unsigned status;
  };
  const Case cases[] = {
      {"no Host", {"GET", "/api/scan/status", "", {}, false}, 403},
      {"foreign Host", {"GET", "/api/scan/status", "", {{"Host", "attaquant.example:" + p}}}, 403},
      {"other port", {"GET", "/", "", {{"Host", "localhost:1"}}}, 403},
      {"127.0.0.1", {"GET", "/api/scan/status", "", {{"Host", "127.0.0.1:" + p}}}, 200},
      {"[::1]", {"GET", "/api/scan/status", "", {{"Host", "[::1]:" + p}}}, 200},
      {"foreign Origin on save",
       {"POST", "/api/config", "{}", {{"Origin", "http://attaquant.example"}}},
       403},
      {"null Origin on save", {"POST", "/api/config", "{}", {{"Origin", "null"}}}, 403},
      {"cross-site save", {"POST", "/api/config", "{}", {{"Sec-Fetch-Site", "cross-site"}}}, 403},
      {"same-site save", {"POST", "/api/config", "{}", {{"Sec-Fetch-Site", "same-site"}}}, 403},
      {"foreign Origin on start by GET",
       {"GET", "/api/scan/start", "", {{"Origin", "http://a.example"}}},
       403},
      {"own page saves",
       {"POST", "/api/config", "{}", {{"Origin", okOrigin}, {"Sec-Fetch-Site", "same-origin"}}},
       200},
      {"typed address",
       {"POST", "/api/config", "{}", {{"Origin", "http://127.0.0.1:" + p}, {"Sec-Fetch-Site", "none"}}},
       200},
      {"foreign Origin may read", {"GET", "/api/config", "", {{"Origin", "http://a.example"}}}, 200},
  };
  for (const auto &c : cases) {
    const Reply r = send(agent.port(), c.call);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "Accès refusé\n") << c.what;
    }
  }
}

TEST(WebServer, BodiesAbove64KiBGet413) {
  AgentUnderTest agent;
  // 2 + 65534 = 65536 bytes, exactly 64 KiB, is accepted; one more byte gives 413.
  std::string atLimit = "{}" + std::string(64 * 1024 - 2, ' ');
  EXPECT_EQ(post(agent.port(), "/api/config", atLimit).status, 200u);
  EXPECT_EQ(post(agent.port(), "/api/config", atLimit + " ").status, 413u);
  // A large POST to the page path also gets 413 rather than a routing answer.
  EXPECT_EQ(send(agent.port(), {"POST", "/", std::string(100000, 'x')}).status, 413u);
}

TEST(WebServer, ExcessConnectionsWaitForAFreeSlot) {
  // With a cap of two, these two idle sockets never send a request and so hold both slots.
  AgentUnderTest agent(2);
  namespace asio = boost::asio;
  asio::io_context io;
  const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), agent.port());
  asio::ip::tcp::socket idle1(io), idle2(io);
  idle1.connect(ep);
  idle2.connect(ep);

  auto third = std::async(std::launch::async, [&] { return get(agent.port(), "/api/scan/status").status; });
  // After 300 ms the third request must still be pending, which shows it is queued rather than
  // refused.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Closing one idle socket frees a slot, and the queued request must then be answered within 5 s.
  idle1.close();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(third.get(), 200u);
}
