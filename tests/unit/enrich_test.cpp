// Enrichment dispatch: which query each device type gets, and how a result
// is merged into the device record.
#include <gtest/gtest.h>

#include "enrichment/enrich.h"

namespace calvora {
namespace {

struct Appels {
  std::vector<std::string> snmp; // "ip|community"
  std::vector<std::string> wmi;  // "ip|user|password"
};

// Builds probes that log each call into appels as '|'-joined arguments and return the fixed
// results. appels is captured by reference and must outlive the Sondes, while the results are
// copied in.
Sondes sondes(Appels &appels, Result<ResultatSNMP> snmp, Result<ResultatWMI> wmi) {
  return Sondes{[&appels, snmp](const std::string &ip, const std::string &c) {
                  appels.snmp.push_back(ip + "|" + c);
                  return snmp;
                },
                [&appels, wmi](const std::string &ip, const std::string &u, const std::string &p) {
                  appels.wmi.push_back(ip + "|" + u + "|" + p);
                  return wmi;
                }};
}

// The fields in aggregate order are Type, IP, MAC, Fabricant, Hostname, OS and Specs; Hostname and
// OS start empty.
Equipement equipement(const std::string &type) {
  return Equipement{type, "192.168.1.30", "00:11:22:33:44:55", "Inconnu", "", "", {}};
}

// Compares every field of the two records one by one.
bool egaux(const Equipement &a, const Equipement &b) {
  return a.Type == b.Type && a.IP == b.IP && a.MAC == b.MAC && a.Fabricant == b.Fabricant &&
         a.Hostname == b.Hostname && a.OS == b.OS && a.Specs == b.Specs;
}

TEST(EnrichirEquipement, PicksTheQueryByExactType) {
  struct Cas {
    const char *type;
    std::size_t snmp, wmi;
  };
  // Types match exactly and case-sensitively. Only imprimante, reseau and nas get one SNMP query,
  // only pc gets one WMI query, and "Imprimante", "PC", mac and the other types get none.
  const Cas cas[] = {
      {"imprimante", 1, 0},        {"reseau", 1, 0},  {"nas", 1, 0}, {"pc", 0, 1},         {"mac", 0, 0},
      {"machine_virtuelle", 0, 0}, {"inconnu", 0, 0}, {"", 0, 0},    {"Imprimante", 0, 0}, {"PC", 0, 0}};
  for (const auto &c : cas) {
    Appels appels;
    Equipement e = equipement(c.type);
    // Both probes fail here, so only the number of calls is observed.
    enrichirEquipement(sondes(appels, Error("x"), Error("y")), e, "", "admin", "");
    EXPECT_EQ(appels.snmp.size(), c.snmp) << c.type;
    EXPECT_EQ(appels.wmi.size(), c.wmi) << c.type;
  }
  // The settings are passed unchanged, empty ones included.
  Appels appels;
  Equipement imprimante = equipement("imprimante"), pc = equipement("pc");
  auto s = sondes(appels, Error("x"), Error("y"));
  // The settings reach the probes unchanged: an empty community and an empty user are passed as
  // empty, with no default put in their place.
  enrichirEquipement(s, imprimante, "", "CABINET\\admin", "");
  enrichirEquipement(s, pc, "prive", "", "mdp");
  EXPECT_EQ(appels.snmp, std::vector<std::string>{"192.168.1.30|"});
  EXPECT_EQ(appels.wmi, std::vector<std::string>{"192.168.1.30||mdp"});
}

TEST(EnrichirEquipement, AFailedQueryLeavesTheRecordAsItWas) {
  for (const char *type : {"imprimante", "pc"}) {
    Appels appels;
    Equipement e = equipement(type);
    e.Specs["ssdp_server"] = "Linux UPnP/1.0";
    const Equipement avant = e;
    // A failed query leaves every field as it was, including specs added before the call.
    enrichirEquipement(sondes(appels, Error("l'équipement ne répond pas au SNMP : muet"),
                              Error("connexion WMI impossible : refus")),
                       e, "public", "admin", "x");
    EXPECT_TRUE(egaux(e, avant)) << type;
  }
}

TEST(EnrichirEquipement, MergesTheSnmpResult) {
  struct Cas {
    const char *nom;
    ResultatSNMP resultat;
    std::string hostnameAvant;
    std::map<std::string, std::string> specs;
    std::string hostname;
  };
  // For example, toner level 3 of capacity 8 is 37.5 %, stored as "38%". The hostname is taken
  // from nom_snmp only when it was empty. Negative toner values, or a level without a capacity,
  // give no percentage, and existing specs stay unless a result key replaces them.
  const Cas cas[] = {
      {"printer with a name",
       {{"description", "HP"}, {"nom_snmp", "prn"}, {"niveau_toner", "3"}, {"toner_capacite_max", "8"}},
       "",
       {{"description", "HP"},
        {"niveau_toner", "3"},
        {"niveau_toner_pct", "38%"},
        {"nom_snmp", "prn"},
        {"toner_capacite_max", "8"},
        {"ancienne", "v"}},
       "prn"},
      {"name from reverse DNS is kept",
       {{"description", "HP"}, {"nom_snmp", "prn"}},
       "prn.lan",
       {{"description", "HP"}, {"nom_snmp", "prn"}, {"ancienne", "v"}},
       "prn.lan"},
      {"empty texts are stored, an empty sysName names nothing",
       {{"description", ""}, {"nom_snmp", ""}},
       "",
       {{"description", ""}, {"nom_snmp", ""}, {"ancienne", "v"}},
       ""},
      {"special toner values: no percentage",
       {{"description", "d"}, {"nom_snmp", "n"}, {"niveau_toner", "-3"}, {"toner_capacite_max", "-2"}},
       "x",
       {{"description", "d"},
        {"nom_snmp", "n"},
        {"niveau_toner", "-3"},
        {"toner_capacite_max", "-2"},
        {"ancienne", "v"}},
       "x"},
      {"level without capacity: no percentage",
       {{"niveau_toner", "3"}},
       "x",
       {{"niveau_toner", "3"}, {"ancienne", "v"}},
       "x"},
      {"a result replaces an earlier value",
       {{"ancienne", "nouvelle"}},
       "x",
       {{"ancienne", "nouvelle"}},
       "x"},
  };
  for (const auto &c : cas) {
    Appels appels;
    Equipement e = equipement("nas");
    e.Hostname = c.hostnameAvant;
    e.Specs["ancienne"] = "v";
    // Type nas takes the SNMP path.
    enrichirEquipement(sondes(appels, c.resultat, Error("-")), e, "public", "", "");
    EXPECT_EQ(e.Specs, c.specs) << c.nom;
    EXPECT_EQ(e.Hostname, c.hostname) << c.nom;
    // An SNMP result never sets the OS.
    EXPECT_EQ(e.OS, "") << c.nom;
  }
}

TEST(EnrichirEquipement, MergesTheWmiResultWithoutEmptyValues) {
  Appels appels;
  Equipement e = equipement("pc");
  e.Hostname = "pc-compta";
  e.Specs["modele"] = "ancien";
  // In a WMI result, empty values are dropped, so fabricant_machine and cpu are not stored. modele
  // replaces the old value, the second member becomes the OS, and the hostname stays.
  ResultatWMI r{{{"fabricant_machine", ""}, {"modele", "OptiPlex"}, {"cpu", ""}, {"ram_go", "16.0"}},
                "Windows 11 (64 bits)"};
  enrichirEquipement(sondes(appels, Error("-"), r), e, "", "", "");
  EXPECT_EQ(e.Specs, (std::map<std::string, std::string>{{"modele", "OptiPlex"}, {"ram_go", "16.0"}}));
  EXPECT_EQ(e.OS, "Windows 11 (64 bits)");
  EXPECT_EQ(e.Hostname, "pc-compta");

  // No OS text: OS stays as it was.
  Equipement f = equipement("pc");
  f.OS = "avant";
  // An empty OS text leaves the previous OS in place.
  enrichirEquipement(sondes(appels, Error("-"), ResultatWMI{{{"cpu", "i5"}}, ""}), f, "", "", "");
  EXPECT_EQ(f.OS, "avant");
  EXPECT_EQ(f.Specs, (std::map<std::string, std::string>{{"cpu", "i5"}}));
}

TEST(EnrichirEquipement, ProductDispatchLeavesPcsUnchangedWithoutWmi) {
  Equipement e = equipement("pc");
  const Equipement avant = e;
  // The overload without probes, given full credentials, must leave a pc record exactly as it was.
  enrichirEquipement(e, "public", "admin", "x");
  EXPECT_TRUE(egaux(e, avant));
}

} // namespace
} // namespace calvora
