// The record of the running or last scan, shared by the scan handlers, the
// job and its progress callback; every field is read and written under mu.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "discovery/equipement.h"

namespace calvora::shell {

struct ScanState {
  std::mutex mu;
  bool EnCours = false;
  std::string Etape;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  bool Termine = false;
  std::string Erreur;
  std::vector<Equipement> Equipements;
  std::string Subnet;
  bool Envoye = false;
  std::string MessageEnvoi;
};

// The status document; the caller holds st.mu. "erreur", "equipements",
// "subnet" and "message_envoi" are left out when empty.
void writeScanState(json::Writer &w, const ScanState &st);

} // namespace calvora::shell
