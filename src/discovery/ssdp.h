// SSDP (UPnP) discovery and its merge into the device list.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/equipement.h"

namespace calvora {

struct AppareilSSDP {
  std::string IP;
  std::string Server;
  std::string Location;
  std::string USN;
  std::string NomAppareil;
};

using ReponsesSSDP = std::unordered_map<std::string, std::shared_ptr<AppareilSSDP>>;

// Sends one M-SEARCH and gathers unicast replies for `ecoute`. Never fails.
ReponsesSSDP DecouvrirSSDP(std::chrono::milliseconds ecoute);

// Adds ssdp_server / ssdp_location and may re-type "inconnu" devices.
void enrichirAvecSSDP(std::vector<Equipement>& equipements, const ReponsesSSDP& reponses);

} // namespace calvora
