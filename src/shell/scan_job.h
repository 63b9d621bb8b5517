// The scan job: the start and status handlers and the background job that
// runs the pipeline, stores its result and uploads it. The pipeline, the
// upload and the settings source are functions, so that the job runs the
// same with the real modules and with test doubles.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "discovery/scanner.h"
#include "shell/config.h"
#include "shell/http_types.h"
#include "shell/scan_state.h"
#include "upload/push.h"

namespace calvora::shell {

using PipelineFn =
    std::function<Result<ScanResult>(const ProgressFn &progress, const std::string &snmpCommunity,
                                     const std::string &wmiUser, const std::string &wmiPassword)>;
using UploadFn =
    std::function<Result<ApiResponse>(const std::string &apiUrl, const std::string &apiKey,
                                      const std::vector<Equipement> &equipements, const std::string &subnet)>;

struct ScanJob {
  ScanState state;
  PipelineFn pipeline;
  UploadFn upload;
  std::function<Config()> loadSettings;
};

inline constexpr std::string_view kEchecEnvoi = "Échec de l'envoi vers Calvora : ";
inline constexpr std::string_view kCleNonConfiguree =
    "Clé API non configurée : résultats disponibles ici uniquement, pas envoyés.";

// Any method; the body is not read. {"status":"demarre"} and a new job, or
// {"status":"deja_en_cours"} while a job runs.
void handleScanStart(const std::shared_ptr<ScanJob> &job, const Request &req, Response &res);

// Any method: the status document.
void handleScanStatus(ScanJob &job, const Request &req, Response &res);

// The job itself (runs on its own thread, started by handleScanStart).
void runScanEtEnvoi(ScanJob &job);

} // namespace calvora::shell
