// BER codec of the SNMP client, on recorded and hand-built datagrams.
#include <gtest/gtest.h>

#include <random>

#include "enrichment/snmp.h"
#include "enrichment/snmp_ber.h"
#include "snmp_test_support.h"

namespace calvora {
namespace {

using test::fixtureSnmp;
using test::Octets;

// Shorthand for the response decoder, which takes the raw octets of one datagram.
Result<snmp::Reponse> decoder(const Octets &d) { return snmp::decoderReponse(d); }

// Gives the byte view of an encoded message, which the encoder returns as a std::string, so it can
// be compared with octet tables.
Octets octets(const std::string &s) { return Octets(s.begin(), s.end()); }

TEST(SnmpBer, EncodesGetRequestWithOidsInOrderBoundToNull) {
  // The whole datagram is compared byte for byte, so any change to field order, length encoding or
  // the NULL placeholders breaks this test.
  auto r = snmp::encoderGetRequest("public", 0x12345678, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.5.0"});
  ASSERT_TRUE(r.ok());
  const Octets attendu = {0x30, 0x37, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',
                          'c',  0xa0, 0x2a, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78, 0x02, 0x01, 0x00,
                          0x02, 0x01, 0x00, 0x30, 0x1c, 0x30, 0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01,
                          0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00, 0x30, 0x0c, 0x06, 0x08, 0x2b,
                          0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
  EXPECT_EQ(octets(*r), attendu);
}

TEST(SnmpBer, EncodesLongCommunityAndLargeArcs) {
  // A 200-octet community is longer than 127, so its length, and with it the message length, needs
  // the long form.
  std::string community(200, 'c');
  auto r = snmp::encoderGetRequest(community, 0x01000000, {".1.3.6.1.4.1.99999.4294967295"});
  ASSERT_TRUE(r.ok());
  Octets m = octets(*r);
  // Long-form lengths: the message (81 xx) and the community (81 c8).
  EXPECT_EQ(m[0], 0x30);
  EXPECT_EQ(m[1], 0x81);
  // The long form with one length octet puts three header octets before the content, so the length
  // octet equals the size minus 3.
  EXPECT_EQ(m[2], m.size() - 3);
  EXPECT_EQ((Octets{m[7], m[8]}), (Octets{0x81, 0xc8}));
  // 99999 and 2^32-1 in base 128.
  std::string oid = *snmp::encoderOid(".1.3.6.1.4.1.99999.4294967295");
  EXPECT_EQ(octets(oid),
            (Octets{0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x8f, 0xff, 0xff, 0xff, 0x7f}));
}

TEST(SnmpBer, RefusesInvalidOids) {
  // Each one is refused for a different reason: empty, a lone dot, a single arc, a trailing dot,
  // an empty arc, a first arc above 2, a second arc of 40 under first arc 1, a non-digit, an arc
  // past 2^32-1, and a sign.
  for (const char *o :
       {"", ".", "1", ".1.3.", ".1..3", ".3.1", ".1.40", ".1.3.x", ".1.3.4294967296", ".1.3.-1"})
    EXPECT_FALSE(snmp::encoderOid(o).ok()) << o;
  // The leading dot is optional, and under first arc 2 the second arc may exceed 39.
  EXPECT_TRUE(snmp::encoderOid("1.3.6").ok());
  EXPECT_TRUE(snmp::encoderOid(".2.999.1").ok());
}

TEST(SnmpBer, DecodesRecordedPrinterReplies) {
  auto sys = decoder(fixtureSnmp("printer_system"));
  ASSERT_TRUE(sys.ok()) << sys.error().text;
  // The decoder is given no request, so the id comes back as found in the datagram.
  EXPECT_EQ(sys->requestId, 0x12345678);
  EXPECT_EQ(sys->errorStatus, 0);
  ASSERT_EQ(sys->variables.size(), 2u);
  EXPECT_EQ(sys->variables[0].oid, ".1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(sys->variables[0].type, snmp::tag::OctetString);
  EXPECT_EQ(std::get<std::string>(sys->variables[0].valeur), "HP LaserJet Pro M404dn");
  EXPECT_EQ(sys->variables[1].oid, ".1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(std::get<std::string>(sys->variables[1].valeur), "imprimante-compta");

  auto sup = decoder(fixtureSnmp("printer_supplies"));
  ASSERT_TRUE(sup.ok()) << sup.error().text;
  ASSERT_EQ(sup->variables.size(), 3u);
  EXPECT_EQ(sup->variables[0].oid, ".1.3.6.1.2.1.43.11.1.1.9.1.1");
  // Integers decode to int64_t and counters to uint64_t, so the variant alternative read must
  // match the tag.
  EXPECT_EQ(std::get<std::int64_t>(sup->variables[0].valeur), 3);
  EXPECT_EQ(std::get<std::int64_t>(sup->variables[1].valeur), 8);
  EXPECT_EQ(sup->variables[2].type, snmp::tag::Counter32);
  EXPECT_EQ(std::get<std::uint64_t>(sup->variables[2].valeur), 12345u);
}

// One expectation: the variable at position index in a fixture's reply, with its OID, tag and
// printed text.
struct CasType {
  const char *fixture;
  std::size_t index;
  const char *oid;
  std::uint8_t type;
  const char *texte; // pduToString of the decoded value
};

// Every type the client decodes, through the decoder and pduToString.
TEST(SnmpBer, DecodesEveryTypeToItsText) {
  // The exception tags do not all print alike: two give an empty text and the others give <nil>,
  // as the PduToString test also checks.
  const CasType cas[] = {
      {"types_recorded", 0, ".1.3.6.1.4.1.99999.1.0", 0x02, "-42"},
      {"types_recorded", 1, ".1.3.6.1.4.1.99999.2.0", 0x41, "4294967295"},
      {"types_recorded", 2, ".1.3.6.1.4.1.99999.4.0", 0x43, "123456"},
      {"types_recorded", 3, ".1.3.6.1.4.1.99999.6.0", 0x42, "3000000000"},
      {"types_recorded", 4, ".1.3.6.1.4.1.99999.8.0", 0x06, ".1.3.6.1.4.1.11.2.3.9.1"},
      {"types_recorded", 5, ".1.3.6.1.4.1.99999.9.0", 0x04, "Ligne 1 et 2"},
      {"types_recorded", 6, ".1.3.6.1.4.1.99999.12.0", 0x80, ""},
      {"types_recorded", 7, ".1.3.6.1.2.1.1.1.1", 0x81, ""},
      {"types_crafted", 0, ".1.3.6.1.4.1.99999.20.0", 0x40, "192.168.1.20"},
      {"types_crafted", 1, ".1.3.6.1.4.1.99999.21.0", 0x46, "-1"},
      {"types_crafted", 2, ".1.3.6.1.4.1.99999.22.0", 0x46, "-9223372036854775808"},
      {"types_crafted", 3, ".1.3.6.1.4.1.99999.23.0", 0x46, "1234567890123"},
      {"types_crafted", 4, ".1.3.6.1.4.1.99999.24.0", 0x47, "42"},
      {"types_crafted", 5, ".1.3.6.1.4.1.99999.25.0", 0x44, "9F 78 04 3F 80 00 00"},
      {"types_crafted", 6, ".1.3.6.1.4.1.99999.26.0", 0x82, "<nil>"},
      {"types_crafted", 7, ".1.3.6.1.4.1.99999.27.0", 0x05, "<nil>"},
      {"types_crafted", 8, ".1.3.6.1.4.1.99999.28.0", 0x04, "Ligne 1\r\nLigne 2"},
      {"types_crafted", 9, ".1.3.6.1.4.1.99999.29.0", 0x02, "-9223372036854775808"},
      {"types_crafted", 10, ".1.3.6.1.4.1.99999.30.0", 0x83, "<nil>"},
  };
  for (const auto &c : cas) {
    // SCOPED_TRACE labels any failure with the fixture and row; ASSERT_LT stops a short reply from
    // indexing past its variables.
    SCOPED_TRACE(std::string(c.fixture) + " #" + std::to_string(c.index));
    auto r = decoder(fixtureSnmp(c.fixture));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_LT(c.index, r->variables.size());
    const auto &v = r->variables[c.index];
    EXPECT_EQ(v.oid, c.oid);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(pduToString(v.valeur, v.type), c.texte);
  }
}

TEST(SnmpBer, KeepsErrorStatusAndNullValues) {
  auto r = decoder(fixtureSnmp("error_status_nulls"));
  ASSERT_TRUE(r.ok()) << r.error().text;
  // An error status does not make the decode fail: the status, the index and the null-bound
  // variables all come back.
  EXPECT_EQ(r->errorStatus, 5);
  EXPECT_EQ(r->errorIndex, 1);
  ASSERT_EQ(r->variables.size(), 2u);
  for (const auto &v : r->variables)
    EXPECT_EQ(pduToString(v.valeur, v.type), "<nil>");
}

TEST(SnmpBer, RejectsMalformedDatagrams) {
  for (const char *nom : {"truncated", "overrun", "huge_length", "garbage", "version1"})
    EXPECT_FALSE(decoder(fixtureSnmp(nom)).ok()) << nom;
  // An empty buffer must fail too, before any tag is read.
  EXPECT_FALSE(decoder({}).ok());
  // A request is not a response.
  auto requete = snmp::encoderGetRequest("public", 0x12345678, {".1.3.6.1.2.1.1.1.0"});
  // The PDU tag marks a GetRequest, which the response decoder refuses even though the datagram is
  // well formed.
  EXPECT_FALSE(decoder(octets(*requete)).ok());
  // Trailing bytes after the message.
  Octets traine = fixtureSnmp("printer_system");
  // One extra zero octet after a complete message is enough to have it refused.
  traine.push_back(0x00);
  EXPECT_FALSE(decoder(traine).ok());
}

// Every cut of every valid fixture is refused, and every single-octet change
// either decodes or is refused: nothing reads past the datagram (run under
// AddressSanitizer to see a stray read).
TEST(SnmpBer, SurvivesEveryTruncationAndOctetChange) {
  for (const char *nom : {"printer_system", "printer_supplies", "switch_supplies", "types_recorded",
                          "types_crafted", "error_status_nulls"}) {
    const Octets d = fixtureSnmp(nom);
    ASSERT_TRUE(decoder(d).ok()) << nom;
    // Prefixes of every length from 0 to size-1 are tried; only the full datagram may decode.
    for (std::size_t n = 0; n < d.size(); ++n)
      EXPECT_FALSE(decoder(Octets(d.begin(), d.begin() + n)).ok()) << nom << " cut at " << n;
    for (std::size_t i = 0; i < d.size(); ++i)
      for (std::uint8_t o : {0x00, 0x7f, 0x80, 0x81, 0x84, 0xff}) {
        Octets m = d;
        m[i] = o;
        (void)decoder(m);
      }
  }
}

TEST(SnmpBer, SurvivesRandomDatagrams) {
  // A fixed seed makes the 20000 cases the same on every run.
  std::mt19937 alea(4);
  const Octets base = fixtureSnmp("types_crafted");
  for (int i = 0; i < 20000; ++i) {
    Octets d;
    // Odd rounds send pure noise of up to 63 octets; even rounds damage a valid datagram, then cut
    // it to a random length, possibly zero.
    if (i % 2) {
      d.resize(alea() % 64);
      for (auto &o : d)
        o = static_cast<std::uint8_t>(alea());
    } else {
      d = base; // a valid start with a few random octets
      for (int k = 0; k < 4; ++k)
        d[alea() % d.size()] = static_cast<std::uint8_t>(alea());
      d.resize(alea() % (d.size() + 1));
    }
    (void)decoder(d);
  }
}

} // namespace
} // namespace calvora
