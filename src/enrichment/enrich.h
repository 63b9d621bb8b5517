// Enrichment dispatch: SNMP for printers, network devices and NAS units,
// WMI for PCs; failures leave the device unchanged.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"
#include "discovery/equipement.h"
#include "enrichment/snmp.h"
#include "enrichment/wmi.h"

namespace calvora {

void enrichirEquipement(Equipement &e, const std::string &snmpCommunity, const std::string &wmiUser,
                        const std::string &wmiPassword);

// The queries the dispatch uses; tests put agents on other ports or
// stand-ins behind them.
struct Sondes {
  std::function<Result<ResultatSNMP>(const std::string &ip, const std::string &community)> snmp;
  std::function<Result<ResultatWMI>(const std::string &ip, const std::string &user,
                                    const std::string &password)>
      wmi;
};

// The product's queries: QuerySNMPDevice on port 161 and QueryWMIHost.
Sondes sondesParDefaut();

void enrichirEquipement(const Sondes &sondes, Equipement &e, const std::string &snmpCommunity,
                        const std::string &wmiUser, const std::string &wmiPassword);

} // namespace calvora
