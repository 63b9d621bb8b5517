// ARP listing parser and address filter, on recorded `arp -a` outputs.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "discovery/scanner.h"

using calvora::ArpMap;
using calvora::estAdresseUtile;
using calvora::parseArpLines;

namespace {

// A command's output as lines: each ends at LF, a CR before it dropped.
std::vector<std::string> fixtureLines(const std::string &name) {
  std::ifstream in(std::string(CALVORA_FIXTURES) + "/arp/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

ArpMap retained(const ArpMap &map) {
  ArpMap out;
  for (const auto &[ip, mac] : map)
    if (estAdresseUtile(ip, mac)) out[ip] = mac;
  return out;
}

} // namespace

TEST(ArpListing, EnglishWindowsOutputWithTwoInterfaces) {
  const ArpMap map = parseArpLines(fixtureLines("windows_en.txt"));
  // Headers skipped; entries of both interfaces kept; case as printed;
  // 224.0.0.22 listed under both interfaces appears once.
  const ArpMap all = {
      {"192.168.1.1", "00:00:0c:12:34:56"},     {"192.168.1.20", "3C:2A:F4:01:02:03"},
      {"192.168.1.255", "ff:ff:ff:ff:ff:ff"},   {"224.0.0.22", "01:00:5e:00:00:16"},
      {"224.0.0.251", "01:00:5e:00:00:fb"},     {"239.255.255.250", "01:00:5e:7f:ff:fa"},
      {"255.255.255.255", "ff:ff:ff:ff:ff:ff"}, {"192.168.56.101", "08:00:27:aa:bb:cc"},
      {"192.168.56.255", "ff:ff:ff:ff:ff:ff"},
  };
  EXPECT_EQ(map, all);
  const ArpMap hosts = {
      {"192.168.1.1", "00:00:0c:12:34:56"},
      {"192.168.1.20", "3C:2A:F4:01:02:03"},
      {"192.168.56.101", "08:00:27:aa:bb:cc"},
  };
  EXPECT_EQ(retained(map), hosts);
}

TEST(ArpListing, FrenchWindowsOutput) {
  const ArpMap map = parseArpLines(fixtureLines("windows_fr.txt"));
  EXPECT_EQ(map.size(), 5u);
  const ArpMap hosts = {{"10.0.5.1", "00:1b:a9:12:34:56"}, {"10.0.5.42", "fc:fc:48:00:00:01"}};
  EXPECT_EQ(retained(map), hosts);
}

TEST(ArpListing, LineFormEdgeCases) {
  const ArpMap map = parseArpLines(fixtureLines("edge_cases.txt"));
  const ArpMap expected = {
      {"10.1.1.4", "00:00:0c:00:00:04"}, // tabs as separators
      {"10.1.1.6", "00:00:0C:00:00:66"}, // the later line for one IP wins
      {"10.1.1.7", "00:00:0c:00:00:07"}, // no indentation, LF only, any word
      {"10.1.1.9", "00:00:0c:00:00:09"}, // text after the type word ignored
  };
  // Not read: no type word (.1), 16- and 18-character MAC (.2, .3), vertical
  // tab as separator (.5), a type "word" of punctuation (.8).
  EXPECT_EQ(map, expected);
}

TEST(ArpListing, LineKeptWithItsCarriageReturn) {
  const auto entry = calvora::parseArpLine("  192.168.1.1  aa-bb-cc-dd-ee-ff  dynamic\r");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->first, "192.168.1.1");
  EXPECT_EQ(entry->second, "aa:bb:cc:dd:ee:ff");
  EXPECT_FALSE(calvora::parseArpLine("  192.168.1.1  aa-bb-cc-dd-ee-ff\r"));
  EXPECT_FALSE(calvora::parseArpLine(""));
}

TEST(AddressFilter, DropsBroadcastAndMulticastOnly) {
  struct Case {
    const char *ip;
    const char *mac;
    bool kept;
  };
  const Case cases[] = {
      {"192.168.1.1", "aa:bb:cc:dd:ee:ff", true},      {"192.168.1.255", "ff:ff:ff:ff:ff:ff", false},
      {"192.168.1.255", "00:11:22:33:44:55", true}, // a directed broadcast IP is not tested
      {"10.0.0.9", "Ff:fF:ff:FF:ff:ff", false},     // compared in upper case
      {"10.0.0.9", "01:00:5e:00:00:16", false},        {"10.0.0.9", "01:00:5E:7F:FF:FA", false},
      {"10.0.0.9", "01:00:5f:00:00:16", true},         {"224.0.0.22", "00:11:22:33:44:55", false},
      {"239.255.255.250", "00:11:22:33:44:55", false}, {"255.255.255.255", "00:11:22:33:44:55", false},
      {"223.255.255.1", "00:11:22:33:44:55", true},    {"240.0.0.1", "00:11:22:33:44:55", true},
      {"230.1.2", "00:11:22:33:44:55", true},     // not four parts: kept
      {"230.1.2.3.4", "00:11:22:33:44:55", true}, // not four parts: kept
      {"x.1.2.3", "00:11:22:33:44:55", true},     // unreadable first part counts as 0
      {"0230.1.2.3", "00:11:22:33:44:55", false}, // read as decimal 230
  };
  for (const auto &c : cases)
    EXPECT_EQ(estAdresseUtile(c.ip, c.mac), c.kept) << c.ip << " " << c.mac;
}
