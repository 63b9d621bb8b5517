// The vendor table as committed in data/oui.txt and compiled in.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/resources.h"
#include "discovery/oui.h"
#include "discovery/scanner.h"

using calvora::guessType;
using calvora::lookupFabricant;

namespace {

// Characters of a UTF-8 text (bytes that do not continue a sequence).
std::size_t utf8Length(std::string_view s) {
  // Counts every byte that is not a continuation byte (10xxxxxx). For example, "Société" is 9
  // bytes but 7 characters, since each é takes two bytes.
  std::size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

} // namespace

// Every line of the compiled table must be six upper-case hex digits, a tab, then a name of at
// most 12 characters with no space, tab or CR, ending in LF, the last line included. The row count
// must lie between 30000 and kOuiTableRoom.
TEST(VendorData, EveryLineIsKeyTabShortNameLf) {
  const std::string_view data = calvora::resources::ouiData();
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(data.back(), '\n');
  std::string previous;
  std::size_t rows = 0;
  for (std::size_t pos = 0; pos < data.size();) {
    // find never returns npos here, because the last byte was checked to be '\n'.
    const auto end = data.find('\n', pos);
    const std::string_view line = data.substr(pos, end - pos);
    pos = end + 1;
    ++rows;
    // More than seven bytes means the key, the tab and at least one name character are all
    // present.
    ASSERT_GT(line.size(), 7u) << line;
    const std::string key(line.substr(0, 6));
    const std::string_view name = line.substr(7);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
    EXPECT_EQ(line[6], '\t') << line;
    // previous starts empty, so the first key always passes. Strictly ascending upper-case hex
    // strings also rule out duplicate keys.
    EXPECT_GT(key, previous) << "keys ascending and unique";
    previous = key;
    EXPECT_LE(utf8Length(name), 12u) << line;
    EXPECT_EQ(name.find_first_of(" \t\r"), std::string_view::npos) << line;
  }
  EXPECT_GT(rows, 30000u);
  EXPECT_LT(rows, calvora::kOuiTableRoom);
}

// The first three octets of each MAC select a table row. The name must match, and guessType on
// that name with an empty host must give the listed type. BRECISCommun contains "cisco" in any
// case and is typed reseau like Cisco, which fixes that outcome.
TEST(VendorData, NamesTheTypeRulesRelyOn) {
  struct Row {
    const char *mac;
    const char *name;
    const char *type;
  };
  const Row rows[] = {
      {"00:00:85:01:02:03", "Canon", "imprimante"},
      {"00:1B:A9:01:02:03", "Brotherindus", "imprimante"},
      {"3C:2A:F4:01:02:03", "BrotherIndus", "imprimante"},
      {"00:00:00:01:02:03", "Xerox", "imprimante"},
      {"00:04:00:01:02:03", "LexmarkInter", "imprimante"},
      {"00:20:6B:01:02:03", "KonicaMinolt", "imprimante"},
      {"00:15:6D:01:02:03", "Ubiquiti", "reseau"},
      {"00:00:0C:01:02:03", "Cisco", "reseau"},
      {"00:18:0A:01:02:03", "CiscoMeraki", "reseau"},
      {"00:0A:EB:01:02:03", "TpLinkTechno", "reseau"},
      {"00:31:92:01:02:03", "TPLink", "reseau"},
      {"00:09:5B:01:02:03", "Netgear", "reseau"},
      {"00:11:32:01:02:03", "Synology", "nas"},
      {"24:5E:BE:01:02:03", "QNAP", "nas"},
      {"00:0C:29:01:02:03", "VMware", "machine_virtuelle"},
      {"00:1C:42:01:02:03", "Parallels", "machine_virtuelle"},
      {"FC:FC:48:01:02:03", "Apple", "mac"},
      {"00:06:5B:01:02:03", "Dell", "pc"},
      {"00:01:E6:01:02:03", "HewlettPacka", "pc"},
      {"00:15:5D:01:02:03", "Microsoft", "inconnu"},
      {"08:00:27:01:02:03", "PCSSystemtec", "inconnu"},
      {"00:02:D8:01:02:03", "BRECISCommun", "reseau"},
      {"84:2B:BC:01:02:03", "Modelleisenb", "pc"},
      {"6C:0F:61:01:02:03", "Hypervolt", "machine_virtuelle"},
      {"98:06:37:01:02:03", "IEEERegistra", "inconnu"},
      {"11:00:AA:01:02:03", "Private", "inconnu"},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(lookupFabricant(r.mac), r.name) << r.mac;
    EXPECT_EQ(guessType(lookupFabricant(r.mac), ""), r.type) << r.mac;
  }
}

// A MAC splits on '-' or ':', in any mix. The first three pieces form the key, and hex case does
// not matter. Input with fewer than three pieces, or pieces not padded to two digits, gives
// "Inconnu".
TEST(VendorLookup, MacTextForms) {
  struct Case {
    const char *mac;
    const char *name;
  };
  const Case cases[] = {
      {"00-00-0c-12-34-56", "Cisco"},
      {"00:00:0C:12:34:56", "Cisco"},
      {"00-00-0C:12-34:56", "Cisco"},   // dashes and colons mixed
      {"", "Inconnu"},                  // empty
      {"00000c123456", "Inconnu"},      // no separator: one piece
      {"0000.0c12.3456", "Inconnu"},    // dotted form: one piece
      {"00:00", "Inconnu"},             // two pieces
      {"00:00:0c", "Cisco"},            // three pieces are enough
      {"0:0:c:12:34:56", "Inconnu"},    // pieces not padded: key 00C
      {"02:12:34:56:78:9a", "Inconnu"}, // locally administered, not listed
      {"00:00:0c:", "Cisco"},           // empty fourth piece
  };
  for (const auto &c : cases)
    EXPECT_EQ(lookupFabricant(c.mac), c.name) << c.mac;
}

// Vendor rules are tried before the host rule, and among vendor rules the earlier one wins. The
// host rule ignores case and position, yet "pc01" does not match it.
TEST(TypeGuess, RulesInOrder) {
  struct Case {
    const char *vendor;
    const char *host;
    const char *type;
  };
  const Case cases[] = {
      {"Apple", "pc-jean", "mac"}, // vendor rules come first
      {"Canon", "PC-ACCUEIL", "imprimante"},
      {"Inconnu", "PC-COMPTA", "pc"},     // host rule ignores case
      {"Inconnu", "srv-pc-01.lan", "pc"}, // and position
      {"Inconnu", "pc01", "inconnu"},
      {"Inconnu", "", "inconnu"},
      {"CANON", "", "imprimante"}, // vendor compared in lower case
      {"InnotekVirtualBox", "", "machine_virtuelle"},
      {"QemuVirtual", "", "machine_virtuelle"},
      {"Microsoft", "pc-bureau", "pc"},
      {"Dell", "", "pc"},
      {"SynologyDell", "", "nas"},  // rule 3 before rule 6
      {"CiscoApple", "", "reseau"}, // rule 2 before rule 5
  };
  for (const auto &c : cases)
    EXPECT_EQ(guessType(c.vendor, c.host), c.type) << c.vendor << " / " << c.host;
}
