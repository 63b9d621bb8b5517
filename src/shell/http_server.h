// The local HTTP/1.1 server: synchronous Boost.Beast, one thread per
// connection, at most `maxConnections` served at once (further connections
// wait in the listen backlog until a slot frees). No read, write or idle time
// limits. A request body above kMaxBodyBytes gets 413.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/result.h"
#include "shell/http_types.h"
#include "shell/limits.h"

namespace calvora::shell {

class HttpServer {
public:
  // Binds and listens on address:port (port 0: an ephemeral port).
  static Result<std::unique_ptr<HttpServer>> listen(const std::string &address, std::uint16_t port,
                                                    Handler handler, int maxConnections = kMaxConnections);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  std::uint16_t port() const { return port_; }

  // Accepts and serves until stop(); an error when accepting fails for good.
  Status serve();

  // Ends serve(), cuts the open connections and waits for their threads.
  void stop();

private:
  HttpServer(Handler handler, int maxConnections);
  void session(boost::asio::ip::tcp::socket &sock);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  Handler handler_;
  int maxConnections_;
  std::uint16_t port_ = 0;

  std::mutex mu_; // guards the members below
  std::condition_variable cv_;
  bool stopping_ = false;
  int active_ = 0;
  std::set<boost::asio::ip::tcp::socket *> live_;
};

} // namespace calvora::shell
