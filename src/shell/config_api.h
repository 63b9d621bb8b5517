// "/api/config": GET reads the settings (the two secrets only as "is set"
// flags), POST merges the posted settings into the stored ones and saves.
#pragma once

#include <string>

#include "shell/http_types.h"

namespace calvora::shell {

// `path` is the settings file; `defaultApiURL` is stored when neither the
// request nor the file gives a URL.
void handleConfig(const std::string &path, const std::string &defaultApiURL, const Request &req,
                  Response &res);

} // namespace calvora::shell
