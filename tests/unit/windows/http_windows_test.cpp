// The WinHTTP client under Wine against a real HTTP server on loopback.
#include <windows.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http_client.h"
#include "platform/windows/http_url.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// An HTTP/1.1 server on 127.0.0.1 answering one request per connection
// through `handler`; nullopt from the handler leaves the client waiting
// until the server is destroyed. Records every request.
class LoopbackServer {
public:
  using Handler = std::function<std::optional<Response>(const Request &)>;

  // Port 0 lets the OS pick a free port. The acceptor is already bound before the thread starts,
  // so url() works as soon as the constructor returns.
  explicit LoopbackServer(Handler handler)
      : handler_(std::move(handler)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // stop_ is set before the poke, so the serve loop wakes from accept, sees the flag and exits
    // instead of reading the poke connection.
    stop_ = true;
    // Wake the accept with one last connection.
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }

  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  unsigned short port() const { return port_; }
  // Returns a copy taken under the lock, because the serving thread appends to the list
  // concurrently.
  std::vector<Request> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

private:
  void serve() {
    while (!stop_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // An accept error also ends the loop, and the final poke connection is dropped unread.
      if (ec || stop_) break;
      boost::beast::flat_buffer buffer;
      Request req;
      http::read(socket, buffer, req, ec);
      // A connection that closes or sends a malformed request is skipped and not recorded.
      if (ec) continue;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      // The handler runs on the server thread. A held connection does not stop the loop, so later
      // connections are still accepted and answered.
      auto res = handler_(req);
      if (!res) {
        // The socket stays open in held_, so the client gets neither a reply nor a close until the
        // server object is destroyed.
        held_.push_back(std::move(socket)); // never answered
        continue;
      }
      // keep_alive(false) adds Connection: close and prepare_payload sets Content-Length, so the
      // client knows where the reply ends. The socket is then shut down, because each connection
      // gets exactly one answer.
      res->keep_alive(false);
      res->prepare_payload();
      http::write(socket, *res, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  Handler handler_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Request> requests_;
  std::vector<tcp::socket> held_;
  std::thread thread_;
};

// Version 11 means HTTP/1.1. Location is set only when it is given, which the redirect tests rely
// on.
Response reply(unsigned status, std::string body, std::string location = {}) {
  Response r{static_cast<http::status>(status), 11};
  r.set(http::field::content_type, "application/json");
  if (!location.empty()) r.set(http::field::location, location);
  r.body() = std::move(body);
  return r;
}

// The default body {"a":"1"} is 9 bytes, which the first test expects in Content-Length. The
// X-Api-Key value has bytes above 0x7F, to check that they pass through unchanged.
HttpRequest post(const std::string &url, std::string body = "{\"a\":\"1\"}") {
  HttpRequest r;
  r.url = url;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "cl\xC3\xA9-42"}};
  return r;
}

// Sets an environment variable for the life of the object.
class EnvVar {
public:
  // Uses the wide-character API. The destructor deletes the variable rather than restoring any
  // earlier value.
  EnvVar(const char *name, const std::string &value) : name_(win::widen(name)) {
    ::SetEnvironmentVariableW(name_.c_str(), win::widen(value).c_str());
  }
  ~EnvVar() { ::SetEnvironmentVariableW(name_.c_str(), nullptr); }

private:
  std::wstring name_;
};

TEST(WindowsHttp, PostsBodyWithLengthAndHeaders) {
  LoopbackServer server([](const Request &) { return reply(200, "{\"scan_id\":7}"); });
  auto out = httpExchange(post(server.url("/api/scan.php?site=1")));
  ASSERT_TRUE(out.ok) << out.error.cause.text;
  EXPECT_EQ(out.reply.status, 200);
  EXPECT_EQ(out.reply.body, "{\"scan_id\":7}");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method(), http::verb::post);
  EXPECT_EQ(std::string(reqs[0].target()), "/api/scan.php?site=1");
  EXPECT_EQ(reqs[0].body(), "{\"a\":\"1\"}");
  // A Content-Length of 9 and no Transfer-Encoding show the body went out with a known length, not
  // chunked.
  EXPECT_EQ(std::string(reqs[0][http::field::content_length]), "9");
  EXPECT_EQ(reqs[0].count(http::field::transfer_encoding), 0u);
  EXPECT_EQ(std::string(reqs[0][http::field::content_type]), "application/json");
  EXPECT_EQ(std::string(reqs[0]["X-Api-Key"]), "cl\xC3\xA9-42");
}

TEST(WindowsHttp, ErrorStatusIsAReplyNotAFailure) {
  LoopbackServer server([](const Request &) { return reply(500, "<html>panne</html>"); });
  auto out = httpExchange(post(server.url("/")));
  // A 500 reply still gives ok with its status and body, so callers must check the status
  // themselves.
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.reply.status, 500);
  EXPECT_EQ(out.reply.body, "<html>panne</html>");
}

TEST(WindowsHttp, RedirectsChangeMethodAsBrowsersDo) {
  struct Case {
    unsigned status;
    http::verb method; // of the second request
    bool body;
  };
  // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat the POST with the
  // same body.
  const Case cases[] = {{301, http::verb::get, false},
                        {302, http::verb::get, false},
                        {303, http::verb::get, false},
                        {307, http::verb::post, true},
                        {308, http::verb::post, true}};
  for (const auto &c : cases) {
    LoopbackServer server([&](const Request &r) {
      // The relative location "next?x=1" resolves against "/api/scan.php" to "/api/next?x=1",
      // which the test checks below.
      if (r.target() == "/api/scan.php") return reply(c.status, "", "next?x=1");
      return reply(200, "fin");
    });
    auto out = httpExchange(post(server.url("/api/scan.php")));
    ASSERT_TRUE(out.ok) << c.status << ": " << out.error.cause.text;
    EXPECT_EQ(out.reply.body, "fin");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.status;
    EXPECT_EQ(std::string(reqs[1].target()), "/api/next?x=1") << c.status;
    EXPECT_EQ(reqs[1].method(), c.method) << c.status;
    EXPECT_EQ(reqs[1].body(), c.body ? "{\"a\":\"1\"}" : "") << c.status;
    // Custom headers must also reach the redirected request.
    EXPECT_EQ(std::string(reqs[1]["X-Api-Key"]), "cl\xC3\xA9-42") << c.status;
  }
}

TEST(WindowsHttp, AtMostTenRedirects) {
  // Hop n redirects to n+1 until n reaches hops. With 10 there are ten redirects and then a 200,
  // which is accepted. With 11 an eleventh redirect is needed, and that must fail at the Network
  // stage.
  for (int hops : {10, 11}) {
    LoopbackServer server([&](const Request &r) {
      // substr(1) drops the leading slash, so a target of "/3" gives 3.
      const int n = std::stoi(std::string(r.target().substr(1)));
      if (n < hops) return reply(302, "", "/" + std::to_string(n + 1));
      return reply(200, "ok");
    });
    auto out = httpExchange(post(server.url("/0")));
    EXPECT_EQ(out.ok, hops == 10) << hops;
    if (!out.ok) {
      EXPECT_EQ(out.error.stage, HttpFailure::Network);
      EXPECT_NE(out.error.cause.text.find("10 redirections"), std::string::npos);
    }
  }
}

TEST(WindowsHttp, ReplyBodyIsCapped) {
  LoopbackServer server([](const Request &) { return reply(200, std::string(100000, 'x')); });
  auto req = post(server.url("/"));
  // The cap is inclusive: a 100000-byte body fits a limit of 100000, but a limit one byte lower
  // fails while reading the body.
  req.maxReplyBytes = 100000;
  EXPECT_TRUE(httpExchange(req).ok);
  req.maxReplyBytes = 99999;
  auto out = httpExchange(req);
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error.stage, HttpFailure::ReadBody);
}

TEST(WindowsHttp, SilentServerHitsTheOverallTimeLimit) {
  // The handler never answers, so only the request's own timeout can end the exchange.
  LoopbackServer server([](const Request &) { return std::optional<Response>(); });
  auto req = post(server.url("/"));
  req.timeout = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  auto out = httpExchange(req);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error.stage, HttpFailure::Network);
  EXPECT_NE(out.error.cause.text.find("délai"), std::string::npos) << out.error.cause.text;
  // 1400 ms leaves slack below the 1500 ms limit, and the 6 s upper bound shows the limit really
  // cut the wait short.
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 6s);
}

TEST(WindowsHttp, FailureStages) {
  // A port nobody listens on: take one and release it.
  unsigned short closedPort;
  {
    // The acceptor closes at the end of this block, leaving a port that was just free and now has
    // no listener.
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    closedPort = a.local_endpoint().port();
  }
  struct Case {
    std::string url;
    HttpFailure stage;
  };
  // An unused port, a missing or unsupported scheme and an empty host fail at the Network stage. A
  // malformed port, an unclosed IPv6 bracket, a bad percent escape, a line break and an address
  // that starts with a colon fail while the request is being created.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", HttpFailure::Network},
      {"127.0.0.1/api/scan.php", HttpFailure::Network}, // no scheme
      {"ftp://127.0.0.1/x", HttpFailure::Network},
      {"http:///x", HttpFailure::Network},
      {"http://127.0.0.1:80x/", HttpFailure::CreateRequest},
      {"http://[::1/", HttpFailure::CreateRequest},
      {"http://127.0.0.1/%zz", HttpFailure::CreateRequest},
      {"http://127.0.0.1/a\nb", HttpFailure::CreateRequest},
      {":8090/x", HttpFailure::CreateRequest},
  };
  for (const auto &c : cases) {
    auto out = httpExchange(post(c.url));
    ASSERT_FALSE(out.ok) << c.url;
    EXPECT_EQ(out.error.stage, c.stage) << c.url << ": " << out.error.cause.text;
  }
  // A header value cannot smuggle another header.
  auto req = post("http://127.0.0.1:" + std::to_string(closedPort) + "/");
  req.headers.push_back({"X-Api-Key", "k\r\nX-Evil: 1"});
  EXPECT_FALSE(httpExchange(req).ok);
}

TEST(WindowsHttp, ProxyFromTheEnvironment) {
  LoopbackServer proxy([](const Request &) { return reply(200, "par le proxy"); });
  // The target host is under the reserved .invalid domain, so a successful exchange shows the
  // request went to the proxy.
  EnvVar httpProxy("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  auto out = httpExchange(post("http://inventaire.example.invalid/api/scan.php"));
  ASSERT_TRUE(out.ok) << out.error.cause.text;
  EXPECT_EQ(out.reply.body, "par le proxy");
  const auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Absolute form, with or without the default port.
  const std::string target(reqs[0].target());
  // A proxied request carries the full URL as its target.
  EXPECT_TRUE(target == "http://inventaire.example.invalid/api/scan.php" ||
              target == "http://inventaire.example.invalid:80/api/scan.php")
      << target;

  // Loopback never goes through the proxy.
  LoopbackServer direct([](const Request &) { return reply(200, "direct"); });
  auto out2 = httpExchange(post(direct.url("/")));
  ASSERT_TRUE(out2.ok);
  EXPECT_EQ(out2.reply.body, "direct");
  // The count is still 1 while HTTP_PROXY is still set, so the loopback request went direct.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(WindowsHttpUrl, ProxySelection) {
  struct Case {
    std::string url;
    std::map<std::string, std::string> env;
    // nullopt means a direct connection, and any other value is the expected host:port.
    std::optional<std::string> proxy; // "" means an error
  };
  // HTTPS uses HTTPS_PROXY or https_proxy but not HTTP_PROXY. The scheme and credentials are
  // stripped, and a missing port becomes 80. A NO_PROXY name matches the host and its subdomains,
  // and a leading dot restricts the match to subdomains. A name does not match a host that merely
  // ends in the same letters without a dot boundary. "*" matches every host, a CIDR block matches
  // addresses inside it, and a port in an entry must equal the URL's port. localhost goes direct,
  // and a socks5 proxy gives an error.
  const Case cases[] = {
      {"https://api.calvora.fr/x", {{"HTTPS_PROXY", "http://p:3128"}}, "p:3128"},
      {"https://api.calvora.fr/x", {{"https_proxy", "p:8080"}}, "p:8080"},
      {"https://api.calvora.fr/x", {{"HTTP_PROXY", "http://p:3128"}}, std::nullopt},
      {"http://api.calvora.fr/x", {{"HTTP_PROXY", "http://u:pw@p/"}}, "p:80"},
      {"https://api.calvora.fr/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "calvora.fr"}}, std::nullopt},
      {"https://api.calvora.fr/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".calvora.fr"}}, std::nullopt},
      {"https://calvora.fr/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".calvora.fr"}}, "p:1"},
      {"https://xcalvora.fr/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "calvora.fr"}}, "p:1"},
      {"https://api.calvora.fr/x", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "a.b, *"}}, std::nullopt},
      {"https://10.1.2.3/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, std::nullopt},
      {"https://11.1.2.3/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "p:1"},
      {"https://h:8443/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h:443"}}, "p:1"},
      {"https://h:8443/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "h:8443"}}, std::nullopt},
      {"http://localhost:8090/", {{"HTTP_PROXY", "p:1"}}, std::nullopt},
      {"https://h/x", {{"HTTPS_PROXY", "socks5://p:1080"}}, ""},
  };
  for (const auto &c : cases) {
    const auto parsed = win::parseUrl(c.url);
    ASSERT_TRUE(std::holds_alternative<win::ParsedUrl>(parsed)) << c.url;
    auto got = win::proxyFor(std::get<win::ParsedUrl>(parsed),
                             [&](const std::string &n) -> std::optional<std::string> {
                               auto it = c.env.find(n);
                               if (it == c.env.end()) return std::nullopt;
                               return it->second;
                             });
    if (c.proxy && c.proxy->empty()) {
      EXPECT_FALSE(got) << c.url;
      continue;
    }
    ASSERT_TRUE(got) << c.url << ": " << got.error().text;
    EXPECT_EQ(*got, c.proxy) << c.url;
  }
}

TEST(WindowsHttpUrl, ParseAndResolve) {
  // The scheme and host are lower-cased and the default port 443 is filled in. The space and the
  // non-ASCII character are percent-encoded, and the fragment is dropped.
  const auto p = std::get<win::ParsedUrl>(win::parseUrl("HTTPS://Api.Calvora.FR/api/scan php?x=é#f"));
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "api.calvora.fr");
  EXPECT_EQ(p.port, 443);
  EXPECT_EQ(p.target, "/api/scan%20php?x=%C3%A9");
  // A URL with no path gets the target "/".
  EXPECT_EQ(std::get<win::ParsedUrl>(win::parseUrl("http://[::1]:8090")).target, "/");

  struct Case {
    std::string base, location, out;
  };
  // An absolute location replaces everything, and "//o/x" keeps only the base's scheme. "/c" keeps
  // the scheme, host and port, "c?d" replaces the last path segment, and "?z" replaces only the
  // query. With no base path, "c" becomes "/c".
  const Case cases[] = {
      {"http://h:1/a/b?q", "https://o/x", "https://o/x"}, {"https://h/a/b", "//o/x", "https://o/x"},
      {"http://h:1/a/b?q", "/c", "http://h:1/c"},         {"http://h:1/a/b?q", "c?d", "http://h:1/a/c?d"},
      {"http://h:1/a/b?q", "?z", "http://h:1/a/b?z"},     {"http://h:1", "c", "http://h:1/c"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(win::resolveReference(c.base, c.location), c.out);
}

} // namespace
} // namespace calvora::platform
