#include "shell/http_server.h"

#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "shell/responses.h"

namespace calvora::shell {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

HttpServer::HttpServer(Handler handler, int maxConnections)
    : acceptor_(io_), handler_(std::move(handler)), maxConnections_(maxConnections) {}

HttpServer::~HttpServer() {
  stop();
  error_code ignored;
  acceptor_.close(ignored);
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string &address, std::uint16_t port,
                                                       Handler handler, int maxConnections) {
  std::unique_ptr<HttpServer> s(new HttpServer(std::move(handler), maxConnections));
  const std::string where = address + ":" + std::to_string(port);
  error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return Error("écoute sur " + where + " impossible : " + ec.message());
  const tcp::endpoint ep(ip, port);
  const auto failed = [&] { return Error("écoute sur " + where + " impossible : " + ec.message()); };
  if (s->acceptor_.open(ep.protocol(), ec); ec) return failed();
  // Lets a restarted agent bind while old connections linger in TIME_WAIT;
  // a port that another program listens on stays refused.
  if (s->acceptor_.set_option(asio::socket_base::reuse_address(true), ec); ec) return failed();
  if (s->acceptor_.bind(ep, ec); ec) return failed();
  if (s->acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec) return failed();
  s->port_ = s->acceptor_.local_endpoint(ec).port();
  if (ec) return failed();
  return s;
}

Status HttpServer::serve() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || active_ < maxConnections_; });
      if (stopping_) return Status::success();
    }
    tcp::socket sock(io_);
    error_code ec;
    acceptor_.accept(sock, ec);
    {
      std::lock_guard lock(mu_);
      if (stopping_) return Status::success();
    }
    if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) continue;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100)); // momentary shortage: try again
      continue;
    }
    if (ec) return Error("accept : " + ec.message());
    std::lock_guard lock(mu_);
    try {
      auto conn = std::make_unique<tcp::socket>(std::move(sock));
      std::thread([this, c = std::move(conn)]() mutable {
        session(*c);
        c.reset(); // closed before the count drops: stop() may then free io_
        std::lock_guard done(mu_);
        --active_;
        cv_.notify_all();
      }).detach();
      ++active_; // the new thread waits for mu_ before it can count down
    } catch (const std::exception &) {
      // No thread or memory to spare: the connection is dropped, the server goes on.
    }
  }
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      stopping_ = true;
      // Wakes the sessions blocked in a read: their next read fails.
      for (auto *s : live_) {
        error_code ignored;
        s->shutdown(tcp::socket::shutdown_both, ignored);
      }
    }
  }
  cv_.notify_all();
  // Wakes an accept() in progress with a connection of our own.
  if (acceptor_.is_open()) {
    error_code ignored;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(ignored), ignored);
  }
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return active_ == 0; });
}

void HttpServer::session(tcp::socket &sock) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    live_.insert(&sock);
  }
  struct Unregister {
    HttpServer &s;
    tcp::socket &sock;
    ~Unregister() {
      std::lock_guard lock(s.mu_);
      s.live_.erase(&sock);
    }
  } unregister{*this, sock};

  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(kMaxBodyBytes);
    error_code ec;
    http::read(sock, buffer, parser, ec);

    Response res;
    res.version(11);
    bool keepAlive = false;
    bool head = false;
    if (ec == http::error::body_limit) {
      writeError(res, "Requête trop volumineuse", http::status::payload_too_large);
    } else if (ec == http::error::header_limit) {
      writeError(res, "En-têtes trop volumineux", http::status::request_header_fields_too_large);
    } else if (ec == http::error::end_of_stream) {
      break; // the client closed the connection between requests
    } else if (ec && ec.category() != make_error_code(http::error::end_of_stream).category()) {
      break; // the connection broke
    } else if (ec) {
      writeError(res, "Requête invalide", http::status::bad_request);
    } else {
      const Request &req = parser.get();
      res.version(req.version());
      keepAlive = req.keep_alive();
      head = req.method() == http::verb::head;
      try {
        handler_(req, res);
      } catch (const std::exception &) {
        res = Response();
        res.version(req.version());
        writeError(res, "Erreur interne", http::status::internal_server_error);
      }
    }
    res.keep_alive(keepAlive);
    res.prepare_payload();
    if (head) res.body().clear(); // the length stays, the body is not sent
    http::write(sock, res, ec);
    if (ec || !keepAlive) break;
  }
  error_code ignored;
  sock.shutdown(tcp::socket::shutdown_send, ignored);
}

} // namespace calvora::shell
