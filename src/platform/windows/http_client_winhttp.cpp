// The upload's HTTP client on Windows: WinHTTP, one session per hop so that
// each hop gets the proxy its URL calls for, redirects followed here (at
// most 10), one deadline for the whole exchange, certificates checked
// against the system's trusted roots (WinHTTP's default).
#include <windows.h>

#include <winhttp.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

#include "build_config.h"
#include "platform/http_client.h"
#include "platform/windows/http_url.h"
#include "platform/windows/win_util.h"

namespace calvora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// hop 0 is the configured URL, so this allows ten followed redirects, and a redirect met at hop 10
// fails the exchange.
constexpr int kMaxRedirects = 10;
constexpr DWORD kReadChunk = 16384;

// Owns one WinHTTP handle and closes it on destruction; in httpExchange the request, connection
// and session are declared in that order so they close in reverse.
class InternetHandle {
public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  InternetHandle(const InternetHandle &) = delete;
  InternetHandle &operator=(const InternetHandle &) = delete;
  ~InternetHandle() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

private:
  HINTERNET h_;
};

// WinHTTP's own error texts live in winhttp.dll.
Error winhttpError(std::string_view context) {
  // Read before any other call so FormatMessageW and GetModuleHandleW cannot replace it.
  const DWORD code = ::GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) // Wine gives the latter
    return wrapError(context, Error("délai d'attente dépassé"));
  std::string text;
  win::LocalMem<wchar_t> buf;
  // Looks the code up in winhttp.dll's message table, trims trailing CR, LF and periods, and falls
  // back to the general system text when that gives nothing.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(buf.out()), 0, nullptr);
  if (n) {
    text = win::narrow(std::wstring_view(buf.get(), n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
      text.pop_back();
  }
  if (text.empty()) text = win::systemMessage(code);
  return wrapError(context, Error(text));
}

HttpOutcome failure(HttpFailure stage, Error cause) {
  HttpOutcome o;
  o.error = HttpError{stage, std::move(cause)};
  return o;
}

// Milliseconds left before the deadline, at least 1 while time is left.
int remainingMs(Clock::time_point deadline) {
  // duration_cast truncates, so 0.7 ms left counts as 0 and is reported as expired; 1500.9 ms
  // gives 1500.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::max<long long>(1, left));
}

bool setReceiveTimeout(HINTERNET request, int ms) {
  DWORD v = static_cast<DWORD>(ms);
  // Both receive limits are set because WinHttpSetTimeouts does not bound the wait for the reply
  // head.
  return ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &v, sizeof v) &&
         ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
}

std::optional<std::wstring> queryHeader(HINTERNET request, DWORD info) {
  // The first call only asks for the size in bytes; any failure other than
  // ERROR_INSUFFICIENT_BUFFER means the header is absent. One extra character leaves room for the
  // terminator, and the final resize drops it.
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool isRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool headerTextOk(const std::string &s) {
  // The length-3 string puts NUL in the search set; a CR or LF would let a value start a new
  // header line.
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

HttpOutcome httpExchange(const HttpRequest &request) {
  // One deadline covers every hop and the body read; each step gets only the milliseconds still
  // left.
  const auto deadline = Clock::now() + request.timeout;
  for (const auto &[name, value] : request.headers)
    if (name.empty() || !headerTextOk(name) || !headerTextOk(value) || name.find(':') != std::string::npos)
      return failure(HttpFailure::Network, Error("en-tête HTTP invalide : " + name));

  std::string url = request.url;
  std::string method = request.method;
  // Points at the caller's body until a redirect switches the method to GET, then at the empty
  // noBody.
  const std::string *body = &request.body;
  const std::string noBody;
  const std::wstring agent = win::widen(std::string("Calvora-Agent/") + build::kVersion);

  for (int hop = 0;; ++hop) {
    const auto parsed = win::parseUrl(url);
    if (const auto *bad = std::get_if<win::UrlError>(&parsed)) {
      // Only the configured URL can fail to be created; a bad redirect
      // target is a failed exchange.
      const bool create = hop == 0 && bad->malformed;
      return failure(create ? HttpFailure::CreateRequest : HttpFailure::Network,
                     wrapError(method + " \"" + url + "\"", bad->error));
    }
    const auto &target = std::get<win::ParsedUrl>(parsed);
    const auto proxy = win::proxyFor(target, win::processEnv);
    if (!proxy) return failure(HttpFailure::Network, proxy.error());

    // An empty optional from proxyFor means a direct connection; otherwise the "host:port" text is
    // used as the named proxy.
    const std::wstring proxyName = *proxy ? win::widen(**proxy) : std::wstring();
    InternetHandle session(
        ::WinHttpOpen(agent.c_str(), *proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                      *proxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failure(HttpFailure::Network, winhttpError("ouverture de WinHTTP"));
    // Redirects are turned off both on the session and, below, on the request, so WinHTTP hands
    // each 3xx back here to be followed with this hop's proxy.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    int left = remainingMs(deadline);
    if (left == 0) return failure(HttpFailure::Network, Error("délai d'attente dépassé"));
    // The same remaining time goes to name resolution, connect, send and receive.
    if (!::WinHttpSetTimeouts(session.get(), left, left, left, left))
      return failure(HttpFailure::Network, winhttpError("réglage des délais"));

    InternetHandle connection(::WinHttpConnect(session.get(), win::widen(target.host).c_str(),
                                               static_cast<INTERNET_PORT>(target.port), 0));
    if (!connection) return failure(HttpFailure::Network, winhttpError(method + " " + url));
    InternetHandle req(::WinHttpOpenRequest(
        connection.get(), win::widen(method).c_str(), win::widen(target.target).c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_ESCAPE_DISABLE | (target.scheme == "https" ? WINHTTP_FLAG_SECURE : 0)));
    if (!req) return failure(HttpFailure::Network, winhttpError(method + " " + url));
    // WinHttpSetTimeouts leaves the wait for the reply head unbounded.
    setReceiveTimeout(req.get(), left);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
    for (const auto &[name, value] : request.headers) {
      const std::wstring line = win::widen(name + ": " + value);
      // A length of -1 means the line is NUL-terminated; ADD with REPLACE overwrites a header of
      // the same name.
      if (!::WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(-1L),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return failure(HttpFailure::Network, winhttpError("en-tête " + name));
    }

    const DWORD length = static_cast<DWORD>(body->size());
    // The total length is the body length, so the whole body goes out in this one call.
    if (!::WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              length ? const_cast<char *>(body->data()) : WINHTTP_NO_REQUEST_DATA, length,
                              length, 0) ||
        !::WinHttpReceiveResponse(req.get(), nullptr))
      return failure(HttpFailure::Network, winhttpError(method + " \"" + url + "\""));

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return failure(HttpFailure::Network, winhttpError("code de statut"));

    if (isRedirect(status)) {
      // A redirect status without a Location header falls through and is returned as an ordinary
      // reply.
      if (const auto location = queryHeader(req.get(), WINHTTP_QUERY_LOCATION)) {
        if (hop >= kMaxRedirects)
          return failure(HttpFailure::Network,
                         Error(method + " \"" + url + "\" : arrêt après 10 redirections"));
        url = win::resolveReference(url, win::narrow(*location));
        // 301, 302 and 303 turn any method other than GET or HEAD into a bodiless GET; 307 and 308
        // keep the method and body.
        if (status <= 303 && method != "GET" && method != "HEAD") {
          method = "GET";
          body = &noBody;
        }
        continue;
      }
    }

    HttpOutcome out;
    out.reply.status = static_cast<int>(status);
    for (;;) {
      // The limit is renewed before every read, so a slow body still stops at the deadline.
      left = remainingMs(deadline);
      if (left == 0) return failure(HttpFailure::ReadBody, Error("délai d'attente dépassé"));
      setReceiveTimeout(req.get(), left);
      char chunk[kReadChunk];
      DWORD got = 0;
      if (!::WinHttpReadData(req.get(), chunk, sizeof chunk, &got))
        return failure(HttpFailure::ReadBody, winhttpError("lecture de la réponse"));
      if (got == 0) break;
      // Checked before appending, so the body never grows past maxReplyBytes; an over-long reply
      // gives an error, not a cut-off body.
      if (out.reply.body.size() + got > request.maxReplyBytes)
        return failure(HttpFailure::ReadBody, Error("réponse trop longue"));
      out.reply.body.append(chunk, got);
    }
    // ok is set only after the whole body is read; a non-2xx status still counts as a completed
    // exchange.
    out.ok = true;
    return out;
  }
}

} // namespace calvora::platform
