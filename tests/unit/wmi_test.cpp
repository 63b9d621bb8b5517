// WMI result logic: connection arguments, the four queries, and how their
// rows become the result map and the operating-system text.
#include <gtest/gtest.h>

#include "enrichment/wmi.h"

namespace calvora {
namespace {

using platform::WmiConnection;
using platform::WmiRow;
using Lignes = Result<std::vector<WmiRow>>;

// One gibibyte, 2^30 bytes; the result map reports memory and disk sizes in these units.
constexpr std::uint64_t Gio = 1ull << 30;

// Stands in for the platform's WMI access: answers by WMI class and records
// every call.
struct FausseWMI {
  struct Appel {
    WmiConnection connexion;
    std::string wql;
    std::vector<std::string> proprietes;
  };
  // Each key is matched against the WQL text as "FROM <class>". The map iterates in alphabetical
  // order, and the first match wins.
  std::map<std::string, Lignes> reponses; // class name -> rows or error
  std::vector<Appel> appels;

  // The returned callable captures this, so the FausseWMI must stay alive and in place while it is
  // used. Every call is recorded before it is answered, and a query that matches no class succeeds
  // with no rows.
  RequeteWMI requete() {
    return
        [this](const WmiConnection &c, const std::string &wql, const std::vector<std::string> &p) -> Lignes {
          appels.push_back({c, wql, p});
          for (const auto &[classe, r] : reponses)
            if (wql.find("FROM " + classe) != std::string::npos) return r;
          return std::vector<WmiRow>{};
        };
  }
};

// The Caption has a trailing space and the first processor name is padded on both sides, so both
// trims are checked; the second processor row must be ignored.
FausseWMI pcComplet() {
  FausseWMI f;
  f.reponses.emplace("Win32_OperatingSystem",
                     std::vector<WmiRow>{{std::string("Microsoft Windows 11 Professionnel "),
                                          std::string("10.0.22631"), std::string("64 bits")}});
  f.reponses.emplace("Win32_ComputerSystem",
                     std::vector<WmiRow>{{std::string("Dell Inc."), std::string("OptiPlex 7090"),
                                          std::uint64_t{17079832576}, std::string("PC-COMPTA")}});
  f.reponses.emplace(
      "Win32_Processor",
      std::vector<WmiRow>{{std::string("  Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz  "), std::uint64_t{8}},
                          {std::string("second socket"), std::uint64_t{4}}});
  f.reponses.emplace(
      "Win32_LogicalDisk",
      std::vector<WmiRow>{{std::string("C:"), std::uint64_t{100 * Gio}, std::uint64_t{40 * Gio}},
                          {std::string("D:"), std::uint64_t{400 * Gio}, std::uint64_t{200 * Gio}}});
  return f;
}

TEST(QueryWMIHost, BuildsTheResultFromTheFourQueries) {
  FausseWMI f = pcComplet();
  auto r = interrogerWMI(f.requete(), "192.168.1.20", "CABINET\\admin", "secret");
  ASSERT_TRUE(r.ok()) << r.error().text;
  // The trailing space of the Caption is dropped and the architecture is added in parentheses.
  EXPECT_EQ(r->os, "Microsoft Windows 11 Professionnel (64 bits)");
  // Only the first processor row counts (8 cores, not 12). Disks are summed: 100+400 gives 500
  // total and 40+200 gives 240 free. 17079832576 bytes divided by 2^30 is about 15.906, shown as
  // 15.9. Version and Name never appear in the map.
  EXPECT_EQ(r->specs, (std::map<std::string, std::string>{{"coeurs_cpu", "8"},
                                                          {"cpu", "Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz"},
                                                          {"disque_libre_go", "240"},
                                                          {"disque_total_go", "500"},
                                                          {"fabricant_machine", "Dell Inc."},
                                                          {"modele", "OptiPlex 7090"},
                                                          {"ram_go", "15.9"}}));
  // The four queries run in this fixed order with these exact property lists, since the rows are
  // read by position.
  ASSERT_EQ(f.appels.size(), 4u);
  EXPECT_EQ(f.appels[0].wql, "SELECT Caption, Version, OSArchitecture FROM Win32_OperatingSystem");
  EXPECT_EQ(f.appels[0].proprietes, (std::vector<std::string>{"Caption", "Version", "OSArchitecture"}));
  EXPECT_EQ(f.appels[1].wql,
            "SELECT Manufacturer, Model, TotalPhysicalMemory, Name FROM Win32_ComputerSystem");
  EXPECT_EQ(f.appels[1].proprietes,
            (std::vector<std::string>{"Manufacturer", "Model", "TotalPhysicalMemory", "Name"}));
  EXPECT_EQ(f.appels[2].wql, "SELECT Name, NumberOfCores FROM Win32_Processor");
  EXPECT_EQ(f.appels[3].wql, "SELECT DeviceID, Size, FreeSpace FROM Win32_LogicalDisk WHERE DriveType = 3");
  EXPECT_EQ(f.appels[3].proprietes, (std::vector<std::string>{"DeviceID", "Size", "FreeSpace"}));
  // Every call carries the same server, namespace and credentials, passed through unchanged.
  for (const auto &a : f.appels) {
    EXPECT_EQ(a.connexion.server, "192.168.1.20");
    EXPECT_EQ(a.connexion.nameSpace, "root\\cimv2");
    EXPECT_TRUE(a.connexion.withCredentials);
    EXPECT_EQ(a.connexion.user, "CABINET\\admin");
    EXPECT_EQ(a.connexion.password, "secret");
  }
}

TEST(QueryWMIHost, ConnectionArgumentsFollowTheUser) {
  FausseWMI sansUtilisateur = pcComplet();
  // An empty user means no credentials, even though a password is given.
  ASSERT_TRUE(interrogerWMI(sansUtilisateur.requete(), "10.0.0.5", "", "mot-de-passe").ok());
  const auto &c = sansUtilisateur.appels.front().connexion;
  EXPECT_FALSE(c.withCredentials); // server and namespace only, even with a password set
  EXPECT_EQ(c.server, "10.0.0.5");
  EXPECT_EQ(c.nameSpace, "root\\cimv2");

  FausseWMI sansMotDePasse = pcComplet();
  // A non-empty user turns credentials on even when the password is empty.
  ASSERT_TRUE(interrogerWMI(sansMotDePasse.requete(), "10.0.0.5", "admin", "").ok());
  const auto &d = sansMotDePasse.appels.front().connexion;
  EXPECT_TRUE(d.withCredentials); // four arguments, the last one empty
  EXPECT_EQ(d.user, "admin");
  EXPECT_EQ(d.password, "");
}

TEST(QueryWMIHost, FailsOnlyWhenTheFirstQueryFails) {
  FausseWMI f = pcComplet();
  // When the operating-system query fails, the error gets a prefix and keeps the original as its
  // cause, and no other query is sent.
  f.reponses.insert_or_assign("Win32_OperatingSystem", Lignes(Error("accès refusé")));
  auto r = interrogerWMI(f.requete(), "10.0.0.5", "admin", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "connexion WMI impossible : accès refusé");
  ASSERT_TRUE(r.error().cause);
  EXPECT_EQ(r.error().cause->text, "accès refusé");
  EXPECT_EQ(f.appels.size(), 1u); // the other queries are skipped

  FausseWMI g = pcComplet();
  // Later failures only drop their own keys. Without computer-system and disk rows, the map keeps
  // just the processor entries, and the OS text is unaffected.
  g.reponses.insert_or_assign("Win32_ComputerSystem", Lignes(Error("x")));
  g.reponses.insert_or_assign("Win32_LogicalDisk", Lignes(Error("y")));
  auto s = interrogerWMI(g.requete(), "10.0.0.5", "", "");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->specs, (std::map<std::string, std::string>{
                          {"coeurs_cpu", "8"}, {"cpu", "Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz"}}));
  EXPECT_EQ(s->os, "Microsoft Windows 11 Professionnel (64 bits)");
}

TEST(QueryWMIHost, WithoutWmiOnThisSystemTheQueryFails) {
  // The real entry point, given a loopback host, must fail with the same connection prefix.
  auto r = QueryWMIHost("127.0.0.1", "", "");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text.starts_with("connexion WMI impossible : "));
}

// Maker "M" and model "X" are fixed; the name "PC" never reaches the map.
wmiComputerSystem memoire(std::uint64_t octets) { return wmiComputerSystem{"M", "X", octets, "PC"}; }

TEST(ResultatWMI, EdgeCasesOfTheRows) {
  struct Cas {
    const char *nom;
    // Holds typed lists for the operating system, computer system, processors and disks, in that
    // order. They go straight to resultatWMI without any query.
    LignesWMI lignes;
    std::string os;
    std::map<std::string, std::string> specs;
  };
  // Worked numbers: 2^34 bytes is 16 GiB, shown as "16.0". 2^28 bytes is 0.25 GiB, which rounds to
  // even as "0.2". Disks of 1.5 and 1 GiB sum to 2.5, shown as "2", and free space of 0.25+0.25
  // gives 0.5, shown as "0". A disk total of zero, or an empty disk list, leaves both disk keys
  // out. The architecture is added without trimming.
  const Cas cas[] = {
      {"no architecture: no parentheses",
       {{{" Windows 10 Pro ", "10.0", ""}}, {}, {}, {}},
       "Windows 10 Pro",
       {}},
      {"architecture kept as it is",
       {{{"Windows 7", "6.1", " 32 bits"}}, {}, {}, {}},
       "Windows 7 ( 32 bits)",
       {}},
      {"no OS row: the rest is still gathered",
       {{}, std::vector{memoire(1ull << 34)}, {}, {}},
       "",
       {{"fabricant_machine", "M"}, {"modele", "X"}, {"ram_go", "16.0"}}},
      {"memory rounds to one decimal",
       {{}, std::vector{memoire(17079832576)}, {}, {}},
       "",
       {{"fabricant_machine", "M"}, {"modele", "X"}, {"ram_go", "15.9"}}},
      {"memory: an exact half goes to even (0.25 GiB)",
       {{}, std::vector{memoire(1ull << 28)}, {}, {}},
       "",
       {{"fabricant_machine", "M"}, {"modele", "X"}, {"ram_go", "0.2"}}},
      {"empty maker and model stay in the map",
       {{}, std::vector{wmiComputerSystem{"", "", 0, ""}}, {}, {}},
       "",
       {{"fabricant_machine", ""}, {"modele", ""}, {"ram_go", "0.0"}}},
      {"no fixed disk", {{}, {}, {}, std::vector<wmiLogicalDisk>{}}, "", {}},
      {"disks of size 0", {{}, {}, {}, std::vector{wmiLogicalDisk{"C:", 0, 0}}}, "", {}},
      {"disks summed, rounded to whole units",
       {{},
        {},
        {},
        std::vector{wmiLogicalDisk{"C:", Gio + Gio / 2, Gio / 4}, wmiLogicalDisk{"D:", Gio, Gio / 4}}},
       "",
       {{"disque_libre_go", "0"}, {"disque_total_go", "2"}}},
      {"empty processor list", {{}, {}, std::vector<wmiProcessor>{}, {}}, "", {}},
  };
  for (const auto &c : cas) {
    // resultatWMI works on the typed rows alone, so these cases need no fake query.
    ResultatWMI r = resultatWMI(c.lignes);
    EXPECT_EQ(r.os, c.os) << c.nom;
    EXPECT_EQ(r.specs, c.specs) << c.nom;
  }
}

TEST(ResultatWMI, ReadsNullsAndNumbersGivenAsText) {
  FausseWMI f;
  // A null (monostate) architecture gives the caption with no parentheses.
  f.reponses.emplace("Win32_OperatingSystem", std::vector<WmiRow>{{std::string("Windows Server 2022"),
                                                                   std::monostate{}, std::monostate{}}});
  f.reponses.emplace("Win32_ComputerSystem",
                     std::vector<WmiRow>{{std::monostate{}, std::string("HP Z2"), std::string("34359738368"),
                                          std::monostate{}}});
  // A null processor name and null cores still produce both keys, as "" and "0".
  f.reponses.emplace("Win32_Processor", std::vector<WmiRow>{{std::monostate{}, std::monostate{}}});
  f.reponses.emplace("Win32_LogicalDisk",
                     std::vector<WmiRow>{{std::string("C:"), std::string("not a number"), std::uint64_t{0}}});
  auto r = interrogerWMI(f.requete(), "10.0.0.5", "", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->os, "Windows Server 2022");
  EXPECT_EQ(r->specs, (std::map<std::string, std::string>{{"coeurs_cpu", "0"},
                                                          {"cpu", ""},
                                                          {"fabricant_machine", ""},
                                                          {"modele", "HP Z2"},
                                                          {"ram_go", "32.0"}}));
}

} // namespace
} // namespace calvora
