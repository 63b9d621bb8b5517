// Enrichment dispatch: SNMP for printers, network devices and NAS units,
// WMI for PCs; failures leave the device unchanged.
#pragma once

#include <string>

#include "discovery/equipement.h"

namespace calvora {

void enrichirEquipement(Equipement& e, const std::string& snmpCommunity, const std::string& wmiUser,
                        const std::string& wmiPassword);

} // namespace calvora
