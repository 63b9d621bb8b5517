// Subnet detection, the ping sweep's concurrency and reverse DNS limits.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "discovery/scanner.h"

using namespace std::chrono_literals;
using calvora::platform::InterfaceAddress;

namespace {

// Builds an IPv4 interface address with a /24 mask by default. A negative prefix marks it as
// having no mask, because the second field becomes false.
InterfaceAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int prefix = 24) {
  return {{a, b, c, d}, prefix >= 0, prefix};
}

// Builds an IPv6 interface address from its 16 bytes, always with a /64 mask.
InterfaceAddress v6(std::vector<std::uint8_t> bytes) { return {std::move(bytes), true, 64}; }

// A gate that blocks callers until opened.
class Gate {
public:
  // Blocks until open() has been called and returns at once if it already has. The predicate form
  // also handles spurious wakeups.
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  // Sets the flag under the lock but notifies after the lock is released, so woken threads do not
  // immediately block on the mutex again.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Lock-free running maximum: on failure compare_exchange_weak reloads m, and the loop ends once
// the stored value is at least now. For example, with max 39 and now 40, one exchange stores 40.
void raiseMax(std::atomic<int> &max, int now) {
  for (int m = max; now > m && !max.compare_exchange_weak(m, now);) {}
}

// Polls until `cond` holds or `limit` passes.
template <class F> bool eventually(F cond, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

} // namespace

TEST(SubnetBase, FirstNonLoopbackIPv4WithAMask) {
  // The loopback ::1 is 15 zero bytes then 1. The mapped address is ten zero bytes, FF FF, then
  // 172.16.9.4.
  const std::vector<std::uint8_t> loop6(15, 0);
  std::vector<std::uint8_t> lo6 = loop6;
  lo6.push_back(1);
  std::vector<std::uint8_t> mapped(10, 0);
  mapped.insert(mapped.end(), {0xFF, 0xFF, 172, 16, 9, 4});
  std::vector<std::uint8_t> global6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};

  struct Case {
    std::vector<InterfaceAddress> addresses;
    std::string base; // "" for the error
  };
  const Case cases[] = {
      {{v4(127, 0, 0, 1, 8), v4(10, 0, 5, 17, 16)}, "10.0.5"}, // the mask is never consulted
      {{v4(127, 5, 5, 5), v4(192, 168, 1, 23), v4(10, 0, 0, 1)}, "192.168.1"},
      {{v4(192, 168, 1, 23, -1), v4(10, 1, 2, 3)}, "10.1.2"}, // without a mask: skipped
      {{v6(lo6), v6(global6), v6(mapped)}, "172.16.9"},       // IPv4-mapped IPv6
      {{v6(lo6), v6(global6)}, ""},                           // IPv6 only
      {{}, ""},
  };
  for (const auto &c : cases) {
    const auto base = calvora::subnetBaseFrom(c.addresses);
    // An empty expected base stands for the error case, whose message is checked word for word.
    if (c.base.empty()) {
      ASSERT_FALSE(base);
      EXPECT_EQ(base.error().text, "aucune interface IPv4 locale trouvée");
    } else {
      ASSERT_TRUE(base) << base.error().text;
      EXPECT_EQ(*base, c.base);
    }
  }
}

TEST(PingSweep, FortyInFlightAtMostAndOrderedCompletions) {
  Gate gate;
  std::mutex seenMutex;
  std::multiset<std::string> pinged;
  std::atomic<int> inFlight{0}, maxInFlight{0}, started{0};
  std::atomic<int> inCallback{0}, overlapping{0};
  std::vector<std::int64_t> counts;
  std::atomic<bool> returned{false};

  // Every ping records its IP, counts itself in flight and blocks on the gate. Since none can
  // return before open(), the in-flight count climbs to exactly the sweep's limit.
  const calvora::PingFn ping = [&](const std::string &ip) {
    {
      std::lock_guard lock(seenMutex);
      pinged.insert(ip);
    }
    ++started;
    raiseMax(maxInFlight, ++inFlight);
    gate.pass();
    --inFlight;
    return false;
  };
  // The callback detects overlapping calls through inCallback. It also checks that the total is
  // always 254 and that it never runs after pingSweep has returned.
  const calvora::CompletionFn completed = [&](std::int64_t done, std::int64_t total) {
    if (++inCallback > 1) ++overlapping;
    EXPECT_EQ(total, 254);
    EXPECT_FALSE(returned);
    counts.push_back(done); // guarded by the sweep: no lock of ours
    std::this_thread::yield();
    --inCallback;
  };

  std::thread sweep([&] {
    calvora::pingSweep("10.9.8", completed, ping);
    returned = true;
  });
  // The sweep fills its 40 slots and then waits for one to free.
  const bool filled = eventually([&] { return inFlight == 40; });
  // The extra 100 ms gives the sweep time to start a 41st ping if it wrongly would, so the started
  // count of 40 is meaningful.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(started, 40);
  EXPECT_EQ(maxInFlight, 40);
  gate.open();
  sweep.join();
  // This assert comes only after join, so a failure cannot destroy a joinable std::thread, which
  // would terminate the program.
  ASSERT_TRUE(filled);

  EXPECT_EQ(maxInFlight, 40);
  EXPECT_EQ(overlapping, 0);
  ASSERT_EQ(counts.size(), 254u);
  // The completion counts must run 1, 2, …, 254 in call order, one call per finished host.
  for (std::size_t i = 0; i < counts.size(); ++i)
    EXPECT_EQ(counts[i], static_cast<std::int64_t>(i + 1));
  // A multiset is used so that a host pinged twice would also fail the check. Each of .1 to .254
  // must appear exactly once.
  std::multiset<std::string> expected;
  for (int i = 1; i <= 254; ++i)
    expected.insert("10.9.8." + std::to_string(i));
  EXPECT_EQ(pinged, expected);
}

TEST(PingSweep, WorksWithoutCallback) {
  std::atomic<int> pings{0};
  // A null completion callback is accepted. The ping here always returns true.
  calvora::pingSweep("10.9.8", nullptr, [&](const std::string &) { return ++pings > 0; });
  EXPECT_EQ(pings, 254);
}

TEST(ReverseDns, FirstNameWithOneTrailingDotRemoved) {
  struct Case {
    calvora::Result<std::string> answer;
    std::string name;
  };
  // Exactly one trailing dot is removed: "two.dots.." keeps one dot and "." becomes empty. A
  // resolver error gives an empty name.
  const Case cases[] = {
      {std::string("imprimante.lan.test."), "imprimante.lan.test"},
      {std::string("nas.lan.test"), "nas.lan.test"},
      {std::string("two.dots.."), "two.dots."},
      {std::string("."), ""},
      {calvora::Error("Name or service not known"), ""},
  };
  for (const auto &c : cases) {
    // The resolver must receive the IP unchanged.
    const auto resolve = [&](const std::string &ip) {
      EXPECT_EQ(ip, "10.9.8.7");
      return c.answer;
    };
    EXPECT_EQ(calvora::reverseDNSWith("10.9.8.7", resolve, 2s), c.name);
  }
}

TEST(ReverseDns, HangingResolverNeverHoldsTheScanAndNeverPilesUp) {
  Gate gate;
  std::atomic<int> active{0}, maxActive{0}, calls{0};
  const calvora::ResolveFn hanging = [&](const std::string &) -> calvora::Result<std::string> {
    ++calls;
    raiseMax(maxActive, ++active);
    gate.pass();
    --active;
    return std::string("late.lan.test");
  };

  // One lookup within the real limit: empty, and not much later than 500 ms.
  const auto start = std::chrono::steady_clock::now();
  // The lookup must come back empty after the real limit, and the bounds checked below place that
  // limit at about 500 ms.
  EXPECT_EQ(calvora::reverseDNSWith("10.9.8.1", hanging, calvora::kReverseDnsLimit), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 500ms);
  EXPECT_LT(waited, 1500ms);

  // Many more than the bound: the lookups left running stay bounded, and
  // callers that find no free slot give up within their own limit.
  for (int i = 0; i < 3 * calvora::kMaxPendingLookups; ++i)
    EXPECT_EQ(calvora::reverseDNSWith("10.9.8.2", hanging, 20ms), "");
  // The hanging resolver is entered only kMaxPendingLookups times. Later callers find no free slot
  // and return empty after their own 20 ms without calling it.
  EXPECT_EQ(maxActive, calvora::kMaxPendingLookups);
  EXPECT_EQ(calls, calvora::kMaxPendingLookups);

  // Once the resolver returns, the slots are free again.
  gate.open();
  // Waits for every hung lookup to finish, so that their slots are free before the quick lookup.
  ASSERT_TRUE(eventually([&] { return active == 0; }));
  const calvora::ResolveFn quick = [](const std::string &) -> calvora::Result<std::string> {
    return std::string("pc-compta.lan.test.");
  };
  EXPECT_EQ(calvora::reverseDNSWith("10.9.8.3", quick, calvora::kReverseDnsLimit), "pc-compta.lan.test");
}

// Members are written in field order, and specs appears only when the map is nonempty. Its keys
// are sorted, so description precedes ssdp_server, and < and > are escaped.
TEST(EquipementJson, MembersInFieldOrderSpecsOnlyWhenSet) {
  calvora::Equipement e;
  e.Type = "imprimante";
  e.IP = "10.9.8.20";
  e.MAC = "00:00:85:00:00:14";
  e.Fabricant = "Canon";
  calvora::json::Writer bare;
  calvora::writeEquipement(bare, e);
  EXPECT_EQ(bare.str(), R"({"type":"imprimante","ip":"10.9.8.20","mac":"00:00:85:00:00:14",)"
                        R"("fabricant":"Canon","hostname":"","os":""})");

  e.Specs = {{"ssdp_server", "Linux <UPnP>"}, {"description", "Canon MF"}};
  calvora::json::Writer full;
  calvora::writeEquipement(full, e);
  EXPECT_EQ(full.str(), R"({"type":"imprimante","ip":"10.9.8.20","mac":"00:00:85:00:00:14",)"
                        R"("fabricant":"Canon","hostname":"","os":"",)"
                        R"("specs":{"description":"Canon MF","ssdp_server":"Linux \u003cUPnP\u003e"}})");
}
