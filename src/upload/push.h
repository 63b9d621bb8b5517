// Upload of a finished inventory to the central service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/equipement.h"

namespace calvora {

struct ApiResponse {
  bool success = false;
  std::int64_t scan_id = 0;
  std::int64_t nb_equipements = 0;
  std::string error;
};

Result<ApiResponse> PushScan(const std::string& apiUrl, const std::string& apiKey,
                             const std::vector<Equipement>& equipements, const std::string& subnet);

} // namespace calvora
