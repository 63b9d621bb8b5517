// TODO(discovery): the pipeline.
#include "discovery/scanner.h"

namespace calvora {
Result<ScanResult> ScanReseau(const ProgressFn&, const std::string&, const std::string&, const std::string&) {
  return Error("aucune interface IPv4 locale trouvée");
}
} // namespace calvora
