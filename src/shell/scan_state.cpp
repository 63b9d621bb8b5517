/*
 * Writes ScanState as the status JSON object in a fixed member order. The flags and counters are
 * always written, while the text and list members appear only when they are non-empty.
 */
#include "shell/scan_state.h"

namespace calvora::shell {

void writeScanState(json::Writer &w, const ScanState &st) {
  w.beginObject().member("en_cours", st.EnCours).member("etape", st.Etape);
  w.member("done", st.Done).member("total", st.Total).member("termine", st.Termine);
  if (!st.Erreur.empty()) w.member("erreur", st.Erreur);
  if (!st.Equipements.empty()) {
    w.key("equipements").beginArray();
    for (const auto &e : st.Equipements)
      writeEquipement(w, e);
    w.endArray();
  }
  if (!st.Subnet.empty()) w.member("subnet", st.Subnet);
  w.member("envoye", st.Envoye);
  if (!st.MessageEnvoi.empty()) w.member("message_envoi", st.MessageEnvoi);
  w.endObject();
}

} // namespace calvora::shell
