// The HTTP request and response the handlers work on (Boost.Beast messages
// with in-memory bodies) and the handler signature.
#pragma once

#include <functional>

#include <boost/beast/http.hpp>

namespace calvora::shell {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Fills `res` for `req`. Status, headers and body; the server adds the
// length and connection handling.
using Handler = std::function<void(const Request &req, Response &res)>;

// The path of the request target, without its query string.
std::string_view targetPath(const Request &req);

} // namespace calvora::shell
