/*
 * Serves the page files compiled into the program from a map built once by openStaticSite.
 * serveStatic turns the request path into a file name, chooses a content type from its extension
 * and copies the bytes into the body.
 */
#include "shell/static_site.h"

#include "shell/responses.h"

namespace calvora::shell {

namespace {

constexpr std::string_view kIndex = "index.html";

const char *contentType(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

} // namespace

Result<StaticSite> openStaticSite(std::span<const resources::File> files) {
  StaticSite site;
  for (const auto &f : files)
    site.files.emplace(std::string(f.name), f.data);
  if (!site.files.contains(kIndex)) return Error("open web/index.html : fichier absent du programme");
  return site;
}

void serveStatic(const StaticSite &site, const Request &req, Response &res) {
  const std::string_view path = targetPath(req);
  if (path == "/index.html") {
    res.result(http::status::moved_permanently);
    res.set(http::field::location, "./");
    return;
  }
  // A path without a leading slash gives an empty name and so a 404. For example, "/app.js" gives
  // "app.js", while "app.js" gives "". Names with further slashes are looked up as they stand.
  const std::string_view name = path == "/" ? kIndex : path.substr(path.starts_with('/') ? 1 : path.size());
  const auto it = name.empty() ? site.files.end() : site.files.find(name);
  if (it == site.files.end()) {
    writeError(res, "404 page not found", http::status::not_found);
    return;
  }
  res.result(http::status::ok);
  res.set(http::field::content_type, contentType(it->first));
  res.body().assign(it->second);
}

} // namespace calvora::shell
