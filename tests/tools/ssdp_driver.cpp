// Runs the SSDP stage once, the way the scan pipeline does, and prints what
// it found: ssdp_driver LISTEN_MS [IP=TYPE ...]
// Output: one "reponse IP|Server|Location|USN" line per reply (sorted by IP),
// then each device of the list as JSON after the merge, then "duree_ms N".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "discovery/ssdp.h"

int main(int argc, char **argv) {
  using namespace calvora;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LISTEN_MS [IP=TYPE ...]\n", argv[0]);
    return 2;
  }
  const std::chrono::milliseconds ecoute(std::stol(argv[1]));
  std::vector<Equipement> equipements;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    Equipement e;
    e.IP = arg.substr(0, eq);
    e.Type = eq == std::string::npos ? std::string(type::Inconnu) : arg.substr(eq + 1);
    equipements.push_back(e);
  }

  const auto start = std::chrono::steady_clock::now();
  const ReponsesSSDP reponses = DecouvrirSSDP(ecoute);
  const auto duree =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  enrichirAvecSSDP(equipements, reponses);

  std::vector<std::string> lignes;
  for (const auto &[ip, r] : reponses) {
    lignes.push_back("reponse " + ip + "|" + r->Server + "|" + r->Location + "|" + r->USN);
  }
  std::sort(lignes.begin(), lignes.end());
  for (const auto &l : lignes)
    std::printf("%s\n", l.c_str());
  for (const Equipement &e : equipements) {
    json::Writer w;
    writeEquipement(w, e);
    std::printf("%s\n", w.str().c_str());
  }
  std::printf("duree_ms %lld\n", static_cast<long long>(duree.count()));
  return 0;
}
