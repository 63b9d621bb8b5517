// TODO(upload): libcurl exchange.
#include "platform/http_client.h"

namespace calvora::platform {
HttpOutcome httpExchange(const HttpRequest&) {
  HttpOutcome o;
  o.error = {HttpFailure::Network, Error("non implémenté")};
  return o;
}
} // namespace calvora::platform
