// The scan pipeline, subnet detection and the ping sweep.
#include "discovery/scanner.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>

#include "discovery/oui.h"
#include "discovery/ssdp.h"
#include "enrichment/enrich.h"

namespace calvora {

namespace {

// Counts started tasks down to zero; wait() returns once all are done.
class WaitGroup {
public:
  void add(int n) {
    std::lock_guard lock(mutex_);
    count_ += n;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

// Shared by the sweep and its tasks, so that a task finishing its last
// statements never touches a sweep that has already returned.
struct Sweep {
  std::mutex mutex; // guards `completed` and the completion callback
  std::int64_t completed = 0;
  WaitGroup group;
  std::counting_semaphore<kSweepSlots> slots{kSweepSlots};
};

bool isLoopback(const std::vector<std::uint8_t> &b) {
  if (b.size() == 4) return b[0] == 127;
  if (b.size() == 16) {
    for (int i = 0; i < 15; ++i)
      if (b[i] != 0) return false;
    return b[15] == 1;
  }
  return false;
}

// The IPv4 form of an address: IPv4 as is, IPv4-mapped IPv6 as its last four
// bytes; nothing for any other address.
std::optional<std::vector<std::uint8_t>> ipv4Form(const std::vector<std::uint8_t> &b) {
  if (b.size() == 4) return b;
  if (b.size() != 16) return std::nullopt;
  for (int i = 0; i < 10; ++i)
    if (b[i] != 0) return std::nullopt;
  if (b[10] != 0xFF || b[11] != 0xFF) return std::nullopt;
  return std::vector<std::uint8_t>(b.begin() + 12, b.end());
}

} // namespace

Result<std::string> subnetBaseFrom(const std::vector<platform::InterfaceAddress> &addresses) {
  for (const auto &a : addresses) {
    if (!a.hasMask || isLoopback(a.bytes)) continue;
    const auto v4 = ipv4Form(a.bytes);
    if (!v4) continue;
    return std::to_string((*v4)[0]) + "." + std::to_string((*v4)[1]) + "." + std::to_string((*v4)[2]);
  }
  return Error("aucune interface IPv4 locale trouvée");
}

Result<std::string> localSubnetBase() {
  auto addresses = platform::interfaceAddresses();
  if (!addresses) return addresses.error();
  return subnetBaseFrom(*addresses);
}

bool pingHost(const std::string &ip) { return platform::pingOnce(ip); }

void pingSweep(const std::string &base, const CompletionFn &completed) {
  pingSweep(base, completed, pingHost);
}

void pingSweep(const std::string &base, const CompletionFn &completed, const PingFn &ping) {
  auto sweep = std::make_shared<Sweep>();
  for (std::int64_t i = 1; i <= kSweepHosts; ++i) {
    sweep->group.add(1);
    sweep->slots.acquire(); // blocks while kSweepSlots pings are in flight
    auto task = [sweep, &completed, &ping, ip = base + "." + std::to_string(i)] {
      ping(ip);
      {
        std::lock_guard lock(sweep->mutex);
        ++sweep->completed;
        if (completed) completed(sweep->completed, kSweepHosts);
      }
      sweep->slots.release();
      sweep->group.done();
    };
    try {
      std::thread(task).detach();
    } catch (const std::system_error &) {
      task(); // no thread to be had: ping on the loop's own thread
    }
  }
  sweep->group.wait();
}

Result<ScanResult> ScanReseau(const ProgressFn &progress, const std::string &snmpCommunity,
                              const std::string &wmiUser, const std::string &wmiPassword) {
  const auto report = [&progress](std::string_view step, std::int64_t done, std::int64_t total) {
    if (progress) progress(step, done, total);
  };

  auto base = localSubnetBase();
  if (!base) return base.error();

  report(etape::PingSweep, 0, kSweepHosts);
  pingSweep(*base,
            [&report](std::int64_t done, std::int64_t total) { report(etape::PingSweep, done, total); });

  report(etape::LectureArp, 0, 1);
  auto arp = readArpTable();
  if (!arp) return arp.error();

  ScanResult result;
  const auto entries = static_cast<std::int64_t>(arp->size());
  std::int64_t i = 0;
  for (const auto &[ip, mac] : *arp) {
    report(etape::Identification, ++i, entries);
    if (!estAdresseUtile(ip, mac)) continue;
    Equipement e;
    e.Fabricant = lookupFabricant(mac);
    e.Hostname = reverseDNS(ip);
    e.Type = guessType(e.Fabricant, e.Hostname);
    e.IP = ip;
    e.MAC = mac;
    result.equipements.push_back(std::move(e));
  }

  const auto devices = static_cast<std::int64_t>(result.equipements.size());
  for (std::int64_t k = 1; k <= devices; ++k) {
    report(etape::Enrichissement, k, devices);
    enrichirEquipement(result.equipements[k - 1], snmpCommunity, wmiUser, wmiPassword);
  }

  report(etape::DecouverteSSDP, 0, 1);
  const auto reponses = DecouvrirSSDP(kSsdpListen);
  enrichirAvecSSDP(result.equipements, reponses);
  report(etape::DecouverteSSDP, 1, 1);

  result.subnet = *base + ".0/24";
  report(etape::Termine, 1, 1);
  return result;
}

} // namespace calvora
