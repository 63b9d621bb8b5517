// TODO(upload)
#include "upload/push.h"

namespace calvora {
Result<ApiResponse> PushScan(const std::string&, const std::string&, const std::vector<Equipement>&,
                             const std::string&) {
  return Error("non implémenté");
}
} // namespace calvora
