/*
 * Tests the SSDP discovery code at four levels: parsing one response datagram into an EnteteSSDP,
 * the rule that picks which reply per IP stays in a ReponsesSSDP map, merging that map into
 * Equipement records (specs and retyping), and a real search over loopback. Recorded datagrams are
 * read as raw bytes from the ssdp fixtures directory. In the loopback test a LoopbackDevice
 * answers on its own thread while decouvrirSSDPVers sends the search and listens until its
 * deadline.
 */
#include "discovery/ssdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace calvora {
namespace {

// Binary mode keeps the CRLF line ends intact. A missing file gives an empty string, which
// RecordedDatagrams turns into a failure through ASSERT_FALSE(datagram.empty()).
std::string fixture(const std::string &name) {
  std::ifstream in(std::string(CALVORA_FIXTURES) + "/ssdp/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Response heads ----

TEST(AnalyserReponseSSDP, RecordedDatagrams) {
  // Each case pairs a fixture with the header it must yield, or with nullopt when the parser must
  // reject the datagram.
  struct Case {
    const char *file;
    std::optional<EnteteSSDP> expected;
  };
  const Case cases[] = {
      {"printer_upper.txt",
       EnteteSSDP{"Linux/3.4 UPnP/1.0 HP-Printer/2.0", "http://192.168.1.20:8080/description.xml",
                  "uuid:564e4342-4e4a-3739-3638-a0481c9a1c2b::upnp:rootdevice"}},
      {"nas_mixed_case.txt",
       EnteteSSDP{"Synology/DSM/192.168.1.40", "http://192.168.1.40:5000/ssdp/desc-DSM-eth0.xml",
                  "uuid:73796E6F-6473-6D00-0000-001132ab45cd::upnp:rootdevice"}},
      {"router_lower_blanks.txt",
       EnteteSSDP{"Linux/2.6.36 UPnP/1.0 Archer Router/1.0", "http://192.168.1.1:1900/igd.xml",
                  "uuid:9f0865b3-f5da-4ad5-85b7-7404637fdf37::urn:schemas-upnp-org:device:"
                  "InternetGatewayDevice:1"}},
      {"no_server.txt",
       EnteteSSDP{
           "", "http://192.168.1.50:49152/rootDesc.xml",
           "uuid:5a1c0000-0000-1000-8000-0017886c2a11::urn:schemas-upnp-org:service:ConnectionManager:1"}},
      {"repeated_server_trailing.txt",
       EnteteSSDP{"Windows/10.0 UPnP/1.0 Media/1.0",
                  "http://192.168.1.60:2869/upnphost/udhisapi.dll?content=uuid:1",
                  "uuid:1::upnp:rootdevice"}},
      {"notify_request.txt", std::nullopt},
      {"msearch_request.txt", std::nullopt},
      {"unterminated.txt", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string datagram = fixture(c.file);
    ASSERT_FALSE(datagram.empty());
    const auto got = analyserReponseSSDP(datagram);
    // ASSERT_EQ ends the whole test on a mismatch, so the dereferences below never reach an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->Server, c.expected->Server);
    EXPECT_EQ(got->Location, c.expected->Location);
    EXPECT_EQ(got->USN, c.expected->USN);
  }
}

TEST(AnalyserReponseSSDP, EveryCutBeforeTheEmptyLineIsRejected) {
  for (const char *file : {"printer_upper.txt", "nas_mixed_case.txt", "repeated_server_trailing.txt"}) {
    const std::string datagram = fixture(file);
    // headEnd is the offset just past the blank line. For example, if "\r\n\r\n" starts at 120,
    // headEnd is 124, and every prefix of length 0 to 123 must be rejected: a head counts only
    // once its empty line is complete.
    const std::size_t headEnd = datagram.find("\r\n\r\n") + 4;
    for (std::size_t n = 0; n < headEnd; ++n) {
      EXPECT_FALSE(analyserReponseSSDP(std::string_view(datagram).substr(0, n))) << file << " cut at " << n;
    }
  }
}

TEST(AnalyserReponseSSDP, MalformedHeads) {
  // Rejected in turn: a four-digit status, no status code, a header line without a colon, no HTTP
  // version, an empty status line, and text with no CRLF at all.
  for (const char *text :
       {"HTTP/1.1 2000 OK\r\n\r\n", "HTTP/1.1 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nSERVER x\r\n\r\n",
        "200 OK\r\nSERVER: x\r\n\r\n", "\r\n\r\n", "garbage"}) {
    EXPECT_FALSE(analyserReponseSSDP(text)) << text;
  }
  // A non-200 status with HTTP/1.0 is still accepted; with no SERVER line, Server is the empty
  // string.
  const auto minimal = analyserReponseSSDP("HTTP/1.0 404 Not Found\r\n\r\n");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->Server, "");
}

// ---- The first-reply / SERVER-replaces rule ----

TEST(RetenirReponse, FirstReplyStaysUnlessItLackedServer) {
  // The first reply for an IP stays, unless its Server is empty. In that case a later reply
  // replaces it as a whole. So usn-2 is dropped, usn-3 replaces usn-1 even with an empty LOCATION,
  // and usn-4 is dropped because srv-A is present. IP is filled from the key, and NomAppareil
  // stays empty.
  ReponsesSSDP m;
  retenirReponse(m, "10.0.0.5", {"", "http://a/1", "usn-1"});
  retenirReponse(m, "10.0.0.5", {"", "http://a/2", "usn-2"}); // still no SERVER: the first stays
  EXPECT_EQ(m.at("10.0.0.5")->Location, "http://a/1");
  retenirReponse(m, "10.0.0.5", {"srv-A", "", "usn-3"}); // replaces whole, empty LOCATION included
  retenirReponse(m, "10.0.0.5", {"srv-B", "http://b", "usn-4"});
  retenirReponse(m, "10.0.0.6", {"", "", ""});
  ASSERT_EQ(m.size(), 2u);
  const AppareilSSDP &r = *m.at("10.0.0.5");
  EXPECT_EQ(r.IP, "10.0.0.5");
  EXPECT_EQ(r.Server, "srv-A");
  EXPECT_EQ(r.Location, "");
  EXPECT_EQ(r.USN, "usn-3");
  EXPECT_EQ(r.NomAppareil, "");
}

// ---- Merge ----

TEST(EnrichirAvecSSDP, SpecsAndRetyping) {
  auto dev = [](const char *ip, const char *type) {
    Equipement e;
    e.IP = ip;
    e.Type = type;
    return e;
  };
  // All nine devices are "inconnu" except the sixth, a "pc" that already carries an ssdp_server
  // spec of "old", which the merge must overwrite.
  std::vector<Equipement> list = {
      dev("10.0.0.1", "inconnu"), dev("10.0.0.2", "inconnu"), dev("10.0.0.3", "inconnu"),
      dev("10.0.0.4", "inconnu"), dev("10.0.0.5", "inconnu"), dev("10.0.0.6", "pc"),
      dev("10.0.0.7", "inconnu"), dev("10.0.0.8", "inconnu"), dev("10.0.0.9", "inconnu"),
  };
  list[5].Specs["ssdp_server"] = "old";
  ReponsesSSDP m;
  // put writes the map directly, without retenirReponse, so each entry is exactly as given.
  auto put = [&](const char *ip, const char *server, const char *location) {
    m[ip] = std::make_shared<AppareilSSDP>(AppareilSSDP{ip, server, location, "u", ""});
  };
  put("10.0.0.1", "HP PRINTER NAS", "http://l1");    // print first
  put("10.0.0.2", "Linux DiskStation Synology", ""); // nas
  put("10.0.0.3", "dynastie/1.0", "");               // "nas" inside a word still counts
  put("10.0.0.4", "Home GATEWAY", "");               // reseau
  put("10.0.0.5", "Windows Media", "");              // no rule: stays inconnu
  put("10.0.0.6", "Printer", "http://l6");           // a pc keeps its type
  put("10.0.0.7", "", "http://l7");                  // LOCATION only
  put("10.0.0.8", "QNAP TS-453", "");
  put("10.0.0.200", "router", "http://nobody"); // no such device

  const auto before = list.size();
  enrichirAvecSSDP(list, m);
  ASSERT_EQ(list.size(), before);

  const std::pair<const char *, std::map<std::string, std::string>> expected[] = {
      {"imprimante", {{"ssdp_location", "http://l1"}, {"ssdp_server", "HP PRINTER NAS"}}},
      {"nas", {{"ssdp_server", "Linux DiskStation Synology"}}},
      {"nas", {{"ssdp_server", "dynastie/1.0"}}},
      {"reseau", {{"ssdp_server", "Home GATEWAY"}}},
      {"inconnu", {{"ssdp_server", "Windows Media"}}},
      {"pc", {{"ssdp_location", "http://l6"}, {"ssdp_server", "Printer"}}},
      {"inconnu", {{"ssdp_location", "http://l7"}}},
      {"nas", {{"ssdp_server", "QNAP TS-453"}}},
      {"inconnu", {}},
  };
  // Indexing expected by i relies on the merge keeping both the order and the size of the list.
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].IP);
    EXPECT_EQ(list[i].Type, expected[i].first);
    EXPECT_EQ(list[i].Specs, expected[i].second);
  }
}

// ---- The search on loopback ----

// A UDP socket on 127.0.0.1 standing in for a device.
class LoopbackDevice {
public:
  // Binds an ephemeral loopback port, read back with getsockname. The 3 s receive timeout lets
  // answer return instead of blocking the helper thread forever when no search arrives.
  LoopbackDevice() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{3, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~LoopbackDevice() { close(fd_); }
  std::uint16_t port() const { return port_; }

  // Waits for the search, then answers each datagram by unicast.
  std::string answer(const std::vector<std::string> &replies) {
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Only the first datagram, the search, is read. The replies go to its source address, which is
    // the socket decouvrirSSDPVers listens on. A timeout gives n < 0 and an empty result.
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 0) return "";
    for (const std::string &r : replies) {
      sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
    return std::string(buf, static_cast<std::size_t>(n));
  }

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(DecouvrirSSDP, SendsTheSearchAndKeepsTheRightReply) {
  // Pins the search message to 94 bytes at compile time.
  static_assert(ssdp::kRecherche.size() == 94);
  LoopbackDevice device;
  std::string received;
  // answer runs on its own thread because decouvrirSSDPVers blocks for its whole listening window.
  std::thread t([&] {
    received = device.answer({fixture("notify_request.txt"), fixture("no_server.txt"),
                              fixture("printer_upper.txt"), fixture("nas_mixed_case.txt")});
  });
  const auto start = std::chrono::steady_clock::now();
  const ReponsesSSDP m = decouvrirSSDPVers(std::chrono::milliseconds(600), "127.0.0.1", device.port());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  t.join();

  // The search sent must match both the recorded fixture and ssdp::kRecherche byte for byte.
  EXPECT_EQ(received, fixture("msearch_request.txt"));
  EXPECT_EQ(received, ssdp::kRecherche);
  EXPECT_GE(elapsed, std::chrono::milliseconds(600)); // listening lasts until the deadline
  ASSERT_EQ(m.size(), 1u);
  const AppareilSSDP &r = *m.at("127.0.0.1");
  EXPECT_EQ(r.IP, "127.0.0.1");
  EXPECT_EQ(r.Server, "Linux/3.4 UPnP/1.0 HP-Printer/2.0");
  EXPECT_EQ(r.Location, "http://192.168.1.20:8080/description.xml");
  EXPECT_EQ(r.USN, "uuid:564e4342-4e4a-3739-3638-a0481c9a1c2b::upnp:rootdevice");
}

// An unparseable destination must give an empty map well within one second, not after the 5 s
// deadline.
TEST(DecouvrirSSDP, UnusableDestinationGivesEmptyMapAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(decouvrirSSDPVers(std::chrono::seconds(5), "pas.une.adresse", 1900).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace
} // namespace calvora
