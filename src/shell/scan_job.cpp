/*
 * Runs one scan at a time in the background and reports on it. The start handler resets the shared
 * ScanState under its mutex and detaches a thread running runScanEtEnvoi, which scans, stores the
 * devices and subnet, then reloads the settings and uploads. Every write to the state, progress
 * reports included, takes state.mu, and the status handler reads it under the same lock.
 */
#include "shell/scan_job.h"

#include <thread>

#include "shell/responses.h"

namespace calvora::shell {

namespace {

void answerStatus(Response &res, std::string_view status) {
  writeJSON(res, [&](json::Writer &w) { w.beginObject().member("status", status).endObject(); });
}

std::string messageSucces(const ApiResponse &r) {
  return "Envoyé avec succès (" + std::to_string(r.nb_equipements) + " équipements, scan #" +
         std::to_string(r.scan_id) + ").";
}

} // namespace

// The EnCours check and the reset happen under one lock, so two concurrent starts cannot both
// pass. The reset clears the previous result but keeps Etape, Done, Total and Subnet until the new
// run overwrites them.
void handleScanStart(const std::shared_ptr<ScanJob> &job, const Request &, Response &res) {
  {
    std::lock_guard lock(job->state.mu);
    ScanState &st = job->state;
    if (st.EnCours) {
      answerStatus(res, "deja_en_cours");
      return;
    }
    st.EnCours = true;
    st.Termine = false;
    st.Erreur.clear();
    st.Equipements.clear();
    st.Envoye = false;
    st.MessageEnvoi.clear();
  }
  try {
    // The lambda captures the shared_ptr by value, so the ScanJob stays alive for as long as the
    // thread runs, even after this request ends.
    std::thread([job] { runScanEtEnvoi(*job); }).detach();
  } catch (const std::system_error &e) {
    // No thread for the job: the scan ends at once with the reason.
    std::lock_guard lock(job->state.mu);
    job->state.Erreur = std::string("démarrage du scan impossible : ") + e.what();
    job->state.EnCours = false;
    job->state.Termine = true;
  }
  // This line is also reached after a thread failure, so the client gets demarre and learns of the
  // failure from the status.
  answerStatus(res, "demarre");
}

void handleScanStatus(ScanJob &job, const Request &, Response &res) {
  std::lock_guard lock(job.state.mu);
  writeJSON(res, [&](json::Writer &w) { writeScanState(w, job.state); });
}

void runScanEtEnvoi(ScanJob &job) {
  ScanState &st = job.state;
  const ProgressFn progress = [&st](std::string_view etape, std::int64_t done, std::int64_t total) {
    std::lock_guard lock(st.mu);
    st.Etape = etape;
    st.Done = done;
    st.Total = total;
  };

  const Config cfg = job.loadSettings();
  auto scan = job.pipeline(progress, cfg.SNMPCommunity, cfg.WMIUser, cfg.WMIPassword);
  if (!scan) {
    std::lock_guard lock(st.mu);
    st.Erreur = scan.error().text;
    st.EnCours = false;
    st.Termine = true;
    return;
  }
  // The list is not modified after this point: the status handler and the
  // upload read it, each through its own copy or under the lock.
  const std::vector<Equipement> equipements = std::move(scan->equipements);
  const std::string subnet = scan->subnet;
  {
    std::lock_guard lock(st.mu);
    st.Equipements = equipements;
    st.Subnet = subnet;
  }

  // The settings are loaded again after the scan, so an API key or URL saved while the scan ran is
  // used for this upload.
  const Config now = job.loadSettings();
  if (now.ApiKey.empty() || now.ApiURL.empty()) {
    std::lock_guard lock(st.mu);
    st.MessageEnvoi = kCleNonConfiguree;
    st.EnCours = false;
    st.Termine = true;
    return;
  }
  auto reply = job.upload(now.ApiURL, now.ApiKey, equipements, subnet);
  std::lock_guard lock(st.mu);
  if (reply) {
    st.Envoye = true;
    st.MessageEnvoi = messageSucces(*reply);
  } else {
    st.MessageEnvoi = std::string(kEchecEnvoi) + reply.error().text;
  }
  st.EnCours = false;
  st.Termine = true;
}

} // namespace calvora::shell
