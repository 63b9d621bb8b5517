// The page files compiled into the program, served unchanged: "/" serves
// index.html, "/<name>" a file of the folder, "/index.html" redirects to
// "./", anything else is a plain-text 404.
#pragma once

#include <map>
#include <span>
#include <string>

#include "common/resources.h"
#include "common/result.h"
#include "shell/http_types.h"

namespace calvora::shell {

struct StaticSite {
  std::map<std::string, std::string_view, std::less<>> files; // name -> content
};

// The site over the embedded files; an error when index.html is missing.
Result<StaticSite> openStaticSite(std::span<const resources::File> files);

void serveStatic(const StaticSite &site, const Request &req, Response &res);

} // namespace calvora::shell
