// WMI through COM under Wine: the local machine answers the four queries of
// the PC enrichment; another host fails at once.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/wmi_access.h"

namespace calvora::platform {
namespace {

// Builds a connection to the root\cimv2 namespace without credentials, so only the server name
// changes between the local cases below.
WmiConnection local(const std::string &server) { return {server, "root\\cimv2", false, "", ""}; }

TEST(WindowsWmi, LocalMachineAnswersTheFourQueries) {
  struct Query {
    std::string wql;
    std::vector<std::string> properties;
  };
  const Query queries[] = {
      {"SELECT Caption, Version, OSArchitecture FROM Win32_OperatingSystem",
       {"Caption", "Version", "OSArchitecture"}},
      {"SELECT Manufacturer, Model, TotalPhysicalMemory, Name FROM Win32_ComputerSystem",
       {"Manufacturer", "Model", "TotalPhysicalMemory", "Name"}},
      {"SELECT Name, NumberOfCores FROM Win32_Processor", {"Name", "NumberOfCores"}},
      {"SELECT DeviceID, Size, FreeSpace FROM Win32_LogicalDisk WHERE DriveType = 3",
       {"DeviceID", "Size", "FreeSpace"}},
  };
  // Both "." and "localhost" must reach the local machine. Each query must succeed, return at
  // least one row, and give every row one value per requested property.
  for (const char *server : {".", "localhost"}) {
    for (const auto &q : queries) {
      auto rows = wmiQuery(local(server), q.wql, q.properties);
      ASSERT_TRUE(rows) << q.wql << ": " << rows.error().text;
      ASSERT_FALSE(rows->empty()) << q.wql;
      for (const auto &row : *rows)
        EXPECT_EQ(row.size(), q.properties.size());
    }
  }
  auto os = wmiQuery(local("."), queries[0].wql, queries[0].properties);
  ASSERT_TRUE(os);
  // Caption is the first property of the first row and must arrive as text, not as a number or a
  // null.
  const auto *caption = std::get_if<std::string>(&(*os)[0][0]);
  ASSERT_NE(caption, nullptr);
  EXPECT_NE(caption->find("Windows"), std::string::npos) << *caption;

  auto cpu = wmiQuery(local("."), queries[2].wql, queries[2].properties);
  ASSERT_TRUE(cpu);
  // NumberOfCores, the second property, comes back as an unsigned 64-bit value, unlike
  // TotalPhysicalMemory below.
  const auto *cores = std::get_if<std::uint64_t>(&(*cpu)[0][1]);
  ASSERT_NE(cores, nullptr);
  EXPECT_GE(*cores, 1u);

  // CIM uint64 values come through the scripting interface as decimal text.
  auto cs = wmiQuery(local("."), queries[1].wql, queries[1].properties);
  ASSERT_TRUE(cs);
  const auto *memory = std::get_if<std::string>(&(*cs)[0][2]);
  ASSERT_NE(memory, nullptr);
  EXPECT_GT(std::stoull(*memory), 0u) << *memory;
}

TEST(WindowsWmi, MissingPropertyFailsTheQuery) {
  // Asking for a property the class lacks turns the whole query into an error, not a row with a
  // gap.
  auto rows =
      wmiQuery(local("."), "SELECT Caption FROM Win32_OperatingSystem", {"Caption", "NoSuchProperty"});
  EXPECT_FALSE(rows);
}

TEST(WindowsWmi, OtherHostFailsFast) {
  // A loopback address that Wine's WMI treats as remote: nothing leaves the machine.
  for (bool withCredentials : {false, true}) {
    // Each attempt is timed on its own; the ten-second bound shows the failure comes without
    // waiting on a network timeout.
    const auto start = std::chrono::steady_clock::now();
    // The second pass sends user "admin" with an empty password, so the credential path must fail
    // fast too.
    auto rows = wmiQuery({"127.0.0.2", "root\\cimv2", withCredentials, "admin", ""},
                         "SELECT Caption FROM Win32_OperatingSystem", {"Caption"});
    ASSERT_FALSE(rows);
    // The error text must name the ConnectServer step, which places the failure at the connection
    // and not at the query.
    EXPECT_NE(rows.error().text.find("ConnectServer"), std::string::npos) << rows.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(WindowsWmi, BadQueryFails) {
  // A malformed WQL statement and an unknown namespace must each give an error, not an empty list
  // of rows.
  EXPECT_FALSE(wmiQuery(local("."), "SELECT nonsense FROM", {"x"}));
  EXPECT_FALSE(wmiQuery({".", "root\\nosuchnamespace", false, "", ""},
                        "SELECT Caption FROM Win32_OperatingSystem", {"Caption"}));
}

} // namespace
} // namespace calvora::platform
