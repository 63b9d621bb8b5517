// The upload's HTTP client on libcurl.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/http_client.h"

namespace calvora::platform {
namespace {

// Deleters that let unique_ptr release libcurl easy handles, header lists and URL handles on every
// return path.
struct CurlEasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct CurlUrlDeleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Compares only the first prefix.size() characters through json::keyMatches; a string shorter than
// the prefix never matches.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && json::keyMatches(s.substr(0, prefix.size()), prefix);
}

// "scheme://" at the start of the URL (RFC 3986 scheme characters).
bool hasSchemePrefix(std::string_view url) {
  const auto colon = url.find("://");
  // colon == 0 rejects "://x", which has an empty scheme.
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!(alpha || (i > 0 && other))) return false;
  }
  return true;
}

Error urlError(CURLUcode rc) { return Error(std::string("URL invalide : ") + curl_url_strerror(rc)); }

// Sorts a URL into "does not parse" (CreateRequest), "no scheme" (Network)
// or usable (no error).
std::optional<HttpError> checkUrl(const std::string &url) {
  // Control bytes (below 0x20, or 0x7f) are refused before parsing, so a URL holding a tab or
  // newline is CreateRequest.
  for (const unsigned char c : url) {
    if (c < 0x20 || c == 0x7f)
      return HttpError{HttpFailure::CreateRequest, Error("URL invalide : caractère de contrôle")};
  }
  UrlHandle parsed(curl_url());
  if (!parsed) return HttpError{HttpFailure::CreateRequest, Error("URL invalide : mémoire insuffisante")};
  if (hasSchemePrefix(url)) {
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return HttpError{HttpFailure::CreateRequest, urlError(rc)};
    return std::nullopt; // a scheme other than http/https fails at the transfer
  }
  // Without a scheme, the URL is parsed with a default scheme only to tell a malformed URL
  // (CreateRequest) from a well-formed one lacking its scheme, which always ends as Network.
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME);
  if (rc != CURLUE_OK) return HttpError{HttpFailure::CreateRequest, urlError(rc)};
  return HttpError{HttpFailure::Network,
                   Error("protocole absent de l'URL \"" + url + "\" (http:// ou https://)")};
}

// What the callbacks learn during the transfer.
struct Transfer {
  // Lets onHeader read the response code of each head as it ends.
  CURL *handle = nullptr;
  std::size_t cap = 0;
  std::string body;
  // Set by onBody when the cap would be passed, so httpExchange can report ReadBody with the limit
  // instead of curl's generic write error.
  bool overCap = false;
  bool sawLocation = false; // in the current head
  bool finalHead = false;   // the head of the reply we keep is complete
};

size_t onHeader(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  const std::string_view line(data, size * count);
  // A status line starts a new head, e.g. after a redirect or a 1xx reply, so any body kept from
  // an earlier reply is discarded.
  if (startsWithNoCase(line, "HTTP/")) { // a new reply head starts
    t->body.clear();
    t->sawLocation = false;
    t->finalHead = false;
  } else if (startsWithNoCase(line, "location:")) {
    t->sawLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code < 200;
    const bool redirect = code >= 300 && code < 400 && t->sawLocation;
    t->finalHead = !interim && !redirect;
  }
  return line.size();
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  const size_t n = size * count;
  // Reaching the cap exactly is allowed; with 8 MiB already stored and an 8 MiB cap, any further
  // chunk aborts.
  if (t->body.size() + n > t->cap) {
    t->overCap = true;
    return 0; // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

void initCurlOnce() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so it runs once per process, before the first easy handle
  // is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char *envValue(const char *name) {
  const char *v = std::getenv(name);
  // An empty variable counts as unset.
  return (v && *v) ? v : nullptr;
}

} // namespace

HttpOutcome httpExchange(const HttpRequest &request) {
  HttpOutcome out;
  if (auto bad = checkUrl(request.url)) {
    out.error = std::move(*bad);
    return out;
  }

  initCurlOnce();
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    out.error = {HttpFailure::CreateRequest, Error("initialisation du client HTTP impossible")};
    return out;
  }
  CURL *h = easy.get();

  HeaderList headers;
  auto addHeader = [&](const std::string &line) {
    curl_slist *next = curl_slist_append(headers.get(), line.c_str());
    // On null the list is kept unchanged and this header is dropped; release before reset keeps
    // unique_ptr from freeing the list that next still heads.
    if (next) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const auto &[name, value] : request.headers)
    addHeader(name + ": " + value);
  addHeader("Expect:"); // no 100-continue round trip before the body

  Transfer transfer;
  transfer.handle = h;
  transfer.cap = request.maxReplyBytes;
  // curl writes its detailed failure text here; the buffer must outlive curl_easy_perform.
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Limits both the first request and redirects to http and https; any other scheme fails at
  // perform and is reported as Network.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, as a multithreaded process requires.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  const std::string userAgent = httpUserAgent();
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
  // Redirects: curl's defaults (POSTREDIR 0) turn a POST into a GET without
  // body on 301/302/303 and repeat it, body included, on 307/308. The method
  // must not be forced with CURLOPT_CUSTOMREQUEST, or it would survive a 303.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size sends a body containing NUL bytes whole; curl reads request.body in place,
    // so the body must stay alive until perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Proxies: curl reads https_proxy/HTTPS_PROXY, http_proxy and
  // no_proxy/NO_PROXY by itself, but not the upper-case HTTP_PROXY.
  if (startsWithNoCase(request.url, "http://") && !envValue("http_proxy")) {
    if (const char *proxy = envValue("HTTP_PROXY")) curl_easy_setopt(h, CURLOPT_PROXY, proxy);
  }
  // Keeps a proxy's CONNECT reply out of the header callback, so onHeader never takes it for a
  // reply head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // Checked first, because onBody's abort surfaces as a write error whose text would not mention
    // the cap.
    if (transfer.overCap) {
      out.error = {HttpFailure::ReadBody, Error("réponse trop volumineuse (plus de " +
                                                std::to_string(request.maxReplyBytes) + " octets)")};
    } else {
      const std::string detail = errorText[0] ? errorText : curl_easy_strerror(rc);
      // If the final head had arrived, the failure happened while its body was read (ReadBody);
      // otherwise no usable reply came (Network).
      out.error = {transfer.finalHead ? HttpFailure::ReadBody : HttpFailure::Network, Error(detail)};
    }
    return out;
  }
  long code = 0;
  // The code of the last reply after redirects; every status, 4xx and 5xx included, counts as ok.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  out.ok = true;
  out.reply.status = static_cast<int>(code);
  out.reply.body = std::move(transfer.body);
  return out;
}

} // namespace calvora::platform
