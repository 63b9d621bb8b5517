// Refuses requests that a web page other than the agent's own could have
// sent: a Host other than the loopback names of the agent (DNS rebinding),
// and, on the routes that change something, a foreign Origin or a
// cross-site Sec-Fetch-Site (the upload URL and key, or a scan, driven from
// another site).
#pragma once

#include <cstdint>

#include "shell/http_types.h"

namespace calvora::shell {

inline constexpr std::string_view kAccessDenied = "Accès refusé";

// True when the request may reach the router; `port` is the listening port.
bool accessAllowed(const Request &req, std::uint16_t port);

} // namespace calvora::shell
