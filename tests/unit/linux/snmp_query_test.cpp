// SNMP queries: value texts, toner percentage, and QuerySNMPDevice against
// a replaying responder (for replies a real agent never sends) and against
// real snmpd agents on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "enrichment/enrich.h"
#include "enrichment/snmp.h"
#include "snmp_test_support.h"
#include "snmpd_fixture.h"

namespace calvora {
namespace {

using test::avecIdDe;
using test::fixtureSnmp;
using test::Octets;
using test::RepondeurUDP;

TEST(PduToString, GivesTheTextOfEachType) {
  namespace tag = snmp::tag;
  struct Cas {
    snmp::Valeur valeur;
    std::uint8_t type;
    std::string texte;
  };
  // A Counter64 above INT64_MAX prints as a signed number, so 2^63 gives -9223372036854775808. An
  // IpAddress prints as its four octets in dotted decimal and Opaque as upper-case hex pairs
  // separated by spaces. A monostate prints as <nil> under any tag except the two no-such
  // exceptions, which give an empty text.
  const Cas cas[] = {
      {std::int64_t{0}, tag::Integer, "0"},
      {std::int64_t{-2}, tag::Integer, "-2"},
      {std::int64_t{INT64_MAX}, tag::Integer, "9223372036854775807"},
      {std::uint64_t{4294967295}, tag::Counter32, "4294967295"},
      {std::uint64_t{7}, tag::Gauge32, "7"},
      {std::uint64_t{360000}, tag::TimeTicks, "360000"},
      {std::uint64_t{3000000000}, tag::Unsigned32, "3000000000"},
      {std::uint64_t{9223372036854775807u}, tag::Counter64, "9223372036854775807"},
      {std::uint64_t{9223372036854775808u}, tag::Counter64, "-9223372036854775808"},
      {std::string("\x0a\x00\x00\x01", 4), tag::IpAddress, "10.0.0.1"},
      {std::string(".1.3.6.1.4.1.11"), tag::ObjectIdentifier, ".1.3.6.1.4.1.11"},
      {std::string("\x01\xff"), tag::Opaque, "01 FF"},
      {std::monostate{}, tag::NoSuchObject, ""},
      {std::monostate{}, tag::NoSuchInstance, ""},
      {std::monostate{}, tag::EndOfMibView, "<nil>"},
      {std::monostate{}, tag::Null, "<nil>"},
      {std::monostate{}, 0x9f, "<nil>"},
      {std::monostate{}, tag::Integer, "<nil>"}, // a value that does not fit its type
      // OCTET STRING: no character-set conversion, white space trimmed at
      // both ends (ASCII and Unicode spaces), line breaks inside kept.
      {std::string("  HP LaserJet\r\n"), tag::OctetString, "HP LaserJet"},
      {std::string("Ligne 1\nLigne 2\n"), tag::OctetString, "Ligne 1\nLigne 2"},
      {std::string("\t\v\f x \xc2\xa0"), tag::OctetString, "x"},
      {std::string("\xe2\x80\x83\xe3\x80\x80nom\xe2\x80\xaf\xc2\x85"), tag::OctetString, "nom"},
      {std::string("\xe2\x80\x8bnom"), tag::OctetString, "\xe2\x80\x8bnom"}, // zero-width space is no space
      {std::string("\xff\xfe "), tag::OctetString, "\xff\xfe"},              // not UTF-8: bytes kept
      {std::string("   "), tag::OctetString, ""},
      {std::string(), tag::OctetString, ""},
  };
  for (const auto &c : cas)
    EXPECT_EQ(pduToString(c.valeur, c.type), c.texte) << "type 0x" << std::hex << int(c.type);
}

TEST(CalculerPourcentageToner, WholePercentOrNothing) {
  struct Cas {
    const char *niveau;
    const char *capacite;
    const char *attendu;
  };
  const Cas cas[] = {
      {"3", "8", "38%"}, // 37.5: an exact half goes to the even neighbour
      {"1", "8", "12%"}, // 12.5
      {"5", "8", "62%"}, // 62.5
      {"7", "8", "88%"}, // 87.5
      {"0", "8", "0%"},      {"8", "8", "100%"}, {"2", "3", "67%"}, {"7.5", "10", "75%"},
      {"1e1", "100", "10%"}, {"-3", "8", ""}, // the Printer MIB's special values
      {"-1", "8", ""},       {"3", "-2", ""},    {"3", "0", ""},    {"150", "100", ""},
      {"", "8", ""},         {"3", "", ""},      {"abc", "8", ""},  {"3 ", "8", ""},
      {"nan", "8", ""},      {"inf", "8", ""},   {"3", "nan", ""},
  };
  // Inputs are parsed as decimal numbers, with fractions and exponents accepted. A negative or
  // non-finite number, stray characters, a zero capacity or a level above capacity gives an empty
  // string rather than an error.
  for (const auto &c : cas)
    EXPECT_EQ(calculerPourcentageToner(c.niveau, c.capacite), c.attendu) << c.niveau << " / " << c.capacite;
}

// ---- Against a responder that replays recorded datagrams ----

ReglagesSNMP reglagesTest(std::uint16_t port) {
  // A short 250 ms wait keeps the responder tests quick; with these settings each request gets two
  // attempts, as the tests below count.
  return ReglagesSNMP{port, std::chrono::milliseconds(250), 1};
}

// Request datagrams are compared with encoderGetRequest output, which is a std::string.
std::string texte(const Octets &o) { return std::string(o.begin(), o.end()); }

// Request id of a request, from its four octets.
std::int32_t idDe(const Octets &requete) {
  // positionRequestId gives the offset of the id's four content octets, read big-endian: 12 34 56
  // 78 gives 0x12345678.
  std::size_t p = test::positionRequestId(requete);
  return static_cast<std::int32_t>((std::uint32_t(requete[p]) << 24) | (requete[p + 1] << 16) |
                                   (requete[p + 2] << 8) | requete[p + 3]);
}

TEST(QuerySNMPDevice, SendsBothRequestsWithPublicForAnEmptyCommunity) {
  // The responder calls this with each datagram it receives and its count, starting at 1, and
  // sends back every datagram returned. avecIdDe gives the recorded reply the request's id so that
  // it matches.
  RepondeurUDP r([](const Octets &q, int n) {
    return std::vector<Octets>{avecIdDe(fixtureSnmp(n == 1 ? "printer_system" : "printer_supplies"), q)};
  });
  auto res = QuerySNMPDevice("127.0.0.1", "", reglagesTest(r.port()));
  ASSERT_TRUE(res.ok()) << res.error().text;
  // The result holds raw values only; niveau_toner_pct is added later by enrichirEquipement, as
  // the snmpd printer test shows.
  EXPECT_EQ(*res, (ResultatSNMP{{"compteur_pages", "12345"},
                                {"description", "HP LaserJet Pro M404dn"},
                                {"niveau_toner", "3"},
                                {"nom_snmp", "imprimante-compta"},
                                {"toner_capacite_max", "8"}}));
  auto q = r.requetes();
  ASSERT_EQ(q.size(), 2u);
  // Rebuilding each request from its own id checks the exact bytes: community public, the two
  // system OIDs first, then the three Printer MIB OIDs.
  EXPECT_EQ(texte(q[0]),
            *snmp::encoderGetRequest("public", idDe(q[0]), {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.5.0"}));
  EXPECT_EQ(texte(q[1]),
            *snmp::encoderGetRequest("public", idDe(q[1]),
                                     {".1.3.6.1.2.1.43.11.1.1.9.1.1", ".1.3.6.1.2.1.43.11.1.1.8.1.1",
                                      ".1.3.6.1.2.1.43.10.2.1.4.1.1"}));
  // Each request carries a fresh id.
  EXPECT_NE(idDe(q[0]), idDe(q[1]));
}

TEST(QuerySNMPDevice, IgnoresHostileAndForeignRepliesWithinTheAttempt) {
  RepondeurUDP r([](const Octets &q, int n) {
    std::vector<Octets> d;
    // Every hostile or foreign datagram, and an empty one, arrives before the valid reply in the
    // same attempt, so the client must skip each of them and keep reading.
    for (const char *nom : {"garbage", "truncated", "overrun", "huge_length", "version1", "wrong_id"})
      d.push_back(fixtureSnmp(nom));
    d.push_back(Octets{});
    d.push_back(avecIdDe(fixtureSnmp(n == 1 ? "printer_system" : "switch_supplies"), q));
    return d;
  });
  auto res = QuerySNMPDevice("127.0.0.1", "public", reglagesTest(r.port()));
  ASSERT_TRUE(res.ok()) << res.error().text;
  // A device without the Printer MIB: its three keys are left out.
  EXPECT_EQ(*res,
            (ResultatSNMP{{"description", "HP LaserJet Pro M404dn"}, {"nom_snmp", "imprimante-compta"}}));
  EXPECT_EQ(r.requetes().size(), 2u); // no retry was needed
}

TEST(QuerySNMPDevice, FailsAfterTwoAttemptsWhenOnlyForeignRepliesCome) {
  // Only wrong_id replies come, so neither attempt of the first request succeeds.
  RepondeurUDP r([](const Octets &, int) { return std::vector<Octets>{fixtureSnmp("wrong_id")}; });
  auto res = QuerySNMPDevice("127.0.0.1", "public", reglagesTest(r.port()));
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().text.starts_with("l'équipement ne répond pas au SNMP : ")) << res.error().text;
  ASSERT_TRUE(res.error().cause);
  // The message is the fixed prefix followed exactly by the cause's text.
  EXPECT_EQ(res.error().text, "l'équipement ne répond pas au SNMP : " + res.error().cause->text);
  auto q = r.requetes();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], q[1]); // the retry re-sends the same request
}

TEST(QuerySNMPDevice, KeepsRequestOneAnsweredOnRetryWhenRequestTwoIsLost) {
  RepondeurUDP r([](const Octets &q, int n) {
    // n==2 is the retry of the first request, whose first attempt went unanswered. The second
    // request then gets no reply on either attempt, and the query still succeeds with the first
    // request's keys.
    if (n == 2) return std::vector<Octets>{avecIdDe(fixtureSnmp("switch_system"), q)};
    return std::vector<Octets>{};
  });
  auto res = QuerySNMPDevice("127.0.0.1", "public", reglagesTest(r.port()));
  ASSERT_TRUE(res.ok()) << res.error().text;
  EXPECT_EQ(*res, (ResultatSNMP{{"description", "Cisco IOS Software, C2960 Software"}, {"nom_snmp", ""}}));
  EXPECT_EQ(r.requetes().size(), 4u); // two attempts for each request
}

TEST(QuerySNMPDevice, StoresNilForNullValuesOfAnErrorReply) {
  RepondeurUDP r([](const Octets &q, int n) {
    // Odd counts get the error reply and even counts get the switch supplies. The first request of
    // each query is datagram 1 or 3, because every query here sends two requests that are answered
    // at once.
    return std::vector<Octets>{
        avecIdDe(fixtureSnmp(n % 2 == 1 ? "error_status_nulls" : "switch_supplies"), q)};
  });
  auto res = QuerySNMPDevice("127.0.0.1", "public", reglagesTest(r.port()));
  ASSERT_TRUE(res.ok()) << res.error().text;
  EXPECT_EQ(*res, (ResultatSNMP{{"description", "<nil>"}, {"nom_snmp", "<nil>"}}));

  // Through the dispatch, that text becomes the host name of a nameless device.
  Sondes sondes{[&](const std::string &ip, const std::string &c) {
                  return QuerySNMPDevice(ip, c, reglagesTest(r.port()));
                },
                nullptr};
  // The hostname field is empty, so enrichment fills it from nom_snmp.
  Equipement e{"reseau", "127.0.0.1", "aa:bb:cc:dd:ee:ff", "Cisco", "", "", {}};
  enrichirEquipement(sondes, e, "public", "", "");
  EXPECT_EQ(e.Hostname, "<nil>");
}

TEST(QuerySNMPDevice, ReportsAnUnusableAddress) {
  // 999 is not a valid IPv4 octet. The failure comes with a cause, under a different prefix from
  // the no-answer case.
  auto res = QuerySNMPDevice("999.1.2.3", "public");
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().text.starts_with("connexion SNMP impossible : ")) << res.error().text;
  ASSERT_TRUE(res.error().cause);
}

TEST(QuerySNMPDevice, GivesUpOnAClosedPort) {
  std::uint16_t port;
  { // a port that was free a moment ago; the kernel answers "port unreachable"
    RepondeurUDP r([](const Octets &, int) { return std::vector<Octets>{}; });
    port = r.port();
  }
  // The port is closed once r is destroyed; this is reported like silence, with the same prefix as
  // a timeout.
  auto res = QuerySNMPDevice("127.0.0.1", "public", reglagesTest(port));
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error().text.starts_with("l'équipement ne répond pas au SNMP : "));
}

// ---- Against real snmpd agents ----

// Each test starts the agent it needs (ctest runs every test in a process
// of its own).
class SnmpdReel : public ::testing::Test {
protected:
  // The product's timing (1.5 s per attempt, 1 retry) on the agent's port.
  static Sondes sondes(const test::Snmpd &agent) {
    // Only the port is set; the other ReglagesSNMP fields keep their defaults.
    std::uint16_t port = agent.port();
    return Sondes{[port](const std::string &ip, const std::string &c) {
                    return QuerySNMPDevice(ip, c, ReglagesSNMP{.port = port});
                  },
                  nullptr};
  }
  static Equipement equipement(const std::string &type, const std::string &hostname = "") {
    // A loopback device of the given type with an optional hostname; OS and Specs start empty.
    return Equipement{type, "127.0.0.1", "00:11:22:33:44:55", "Inconnu", hostname, "", {}};
  }
};

TEST_F(SnmpdReel, PrinterGivesTonerCounterAndItsName) {
  test::Snmpd imprimante("printer");
  Equipement e = equipement("imprimante");
  enrichirEquipement(sondes(imprimante), e, "", "", ""); // empty community: "public"
  // niveau_toner_pct is 3 out of 8, which is 37.5, rounded to the even neighbour 38.
  EXPECT_EQ(e.Specs, (std::map<std::string, std::string>{{"compteur_pages", "12345"},
                                                         {"description", "HP LaserJet Pro M404dn"},
                                                         {"niveau_toner", "3"},
                                                         {"niveau_toner_pct", "38%"},
                                                         {"nom_snmp", "imprimante-compta"},
                                                         {"toner_capacite_max", "8"}}));
  // The empty hostname is filled from nom_snmp, while OS stays untouched.
  EXPECT_EQ(e.Hostname, "imprimante-compta");
  EXPECT_EQ(e.OS, "");
}

TEST_F(SnmpdReel, ReverseDnsNameIsKept) {
  test::Snmpd imprimante("printer");
  Equipement e = equipement("imprimante", "prn-01.cabinet.lan");
  enrichirEquipement(sondes(imprimante), e, "public", "", "");
  EXPECT_EQ(e.Hostname, "prn-01.cabinet.lan");
  // A hostname already present wins over nom_snmp, which is still recorded in Specs.
  EXPECT_EQ(e.Specs["nom_snmp"], "imprimante-compta");
}

TEST_F(SnmpdReel, SwitchWithoutPrinterMibAndEmptyName) {
  test::Snmpd commutateur("switch");
  Equipement e = equipement("reseau");
  enrichirEquipement(sondes(commutateur), e, "public", "", "");
  EXPECT_EQ(e.Specs, (std::map<std::string, std::string>{
                         {"description", "Cisco IOS Software, C2960 Software"}, {"nom_snmp", ""}}));
  // An empty nom_snmp leaves the hostname empty, and the three Printer MIB keys and the percentage
  // are absent.
  EXPECT_EQ(e.Hostname, "");
}

TEST_F(SnmpdReel, NasWithAnotherCommunityStaysUnchanged) {
  test::Snmpd nas("nas");
  Equipement e = equipement("nas");
  e.Specs["ssdp_server"] = "Linux UPnP/1.0";
  const Equipement avant = e;
  auto debut = std::chrono::steady_clock::now();
  // The nas agent does not answer the public community, so both attempts time out. Enrichment then
  // leaves Specs, including the earlier ssdp_server key, and Hostname as they were.
  enrichirEquipement(sondes(nas), e, "public", "", "");
  auto duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  // The time is printed for information only and is not asserted.
  std::printf("[ info ] silent agent cost %.2f s (two attempts of 1.5 s)\n", duree);
  EXPECT_EQ(e.Specs, avant.Specs);
  EXPECT_EQ(e.Hostname, avant.Hostname);

  // With its own community it answers.
  auto res = QuerySNMPDevice("127.0.0.1", "nas-prive", ReglagesSNMP{.port = nas.port()});
  ASSERT_TRUE(res.ok()) << res.error().text;
  EXPECT_EQ((*res)["nom_snmp"], "nas-sauvegarde");
}

} // namespace
} // namespace calvora
