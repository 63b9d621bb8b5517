// How every answer of the local API is written.
#pragma once

#include <string_view>

#include "common/json.h"
#include "shell/http_types.h"

namespace calvora::shell {

// Status 200, Content-Type "application/json; charset=utf-8", the encoded
// value followed by one line feed. `encode` writes one value into the writer.
void writeJSON(Response &res, const std::function<void(json::Writer &)> &encode);

// Plain-text error: the status, Content-Type "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff", the message and one line feed.
void writeError(Response &res, std::string_view message, http::status status);

} // namespace calvora::shell
