// Runs the scan pipeline in the current network namespace and prints what
// it reports, one line per event, for the whole-system suites and benches:
//
//   scan_driver scan    progress STEP DONE TOTAL MS    (each report as it comes;
//                                                   MS since the scan began)
//                       sweep_seconds S            (first to last ping_sweep report)
//                       device {JSON}              (one per device)
//                       subnet LABEL
//   scan_driver sweep   sweep_seconds S            (subnet detection, then the sweep alone)
//                       cpu_seconds C              (user + system, agent and its pings)
//   scan_driver oui     oui_load_ms T              (the first vendor lookup, which builds
//                                                   the table; no network)
//                       oui_load_cpu_ms C          (the CPU time it took)
//                       oui_lookup_us U            (a lookup once it is built)
//
// On a scan error: "erreur TEXT" and exit status 1.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/resource.h>

#include "discovery/oui.h"
#include "discovery/scanner.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

int runScan() {
  const auto begin = Clock::now();
  Clock::time_point sweepStart, sweepEnd;
  const calvora::ProgressFn progress = [&](std::string_view step, std::int64_t done, std::int64_t total) {
    if (step == calvora::etape::PingSweep) {
      (done == 0 ? sweepStart : sweepEnd) = Clock::now();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    std::printf("progress %.*s %lld %lld %lld\n", static_cast<int>(step.size()), step.data(),
                static_cast<long long>(done), static_cast<long long>(total), static_cast<long long>(ms));
    std::fflush(stdout);
  };
  auto result = calvora::ScanReseau(progress, "", "", "");
  if (!result) {
    std::printf("erreur %s\n", result.error().text.c_str());
    return 1;
  }
  std::printf("sweep_seconds %.3f\n", seconds(sweepEnd - sweepStart));
  for (const auto &e : result->equipements) {
    calvora::json::Writer w;
    calvora::writeEquipement(w, e);
    std::printf("device %s\n", w.str().c_str());
  }
  std::printf("subnet %s\n", result->subnet.c_str());
  return 0;
}

int runSweep() {
  auto base = calvora::localSubnetBase();
  if (!base) {
    std::printf("erreur %s\n", base.error().text.c_str());
    return 1;
  }
  const auto start = Clock::now();
  calvora::pingSweep(*base, nullptr);
  std::printf("sweep_seconds %.3f\n", seconds(Clock::now() - start));
  std::printf("cpu_seconds %.3f\n", cpuSeconds());
  return 0;
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int runOui() {
  const double cpuStart = threadCpuSeconds();
  auto start = Clock::now();
  const std::string first = calvora::lookupFabricant("00:00:0C:12:34:56");
  const double loadMs = seconds(Clock::now() - start) * 1e3;
  const double loadCpuMs = (threadCpuSeconds() - cpuStart) * 1e3;
  start = Clock::now();
  const std::string second = calvora::lookupFabricant("FC-FC-48-00-00-32");
  const double lookupUs = seconds(Clock::now() - start) * 1e6;
  if (first != "Cisco" || second != "Apple") {
    std::printf("erreur table des fabricants: %s %s\n", first.c_str(), second.c_str());
    return 1;
  }
  std::printf("oui_load_ms %.3f\noui_load_cpu_ms %.3f\noui_lookup_us %.3f\n", loadMs, loadCpuMs, lookupUs);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "scan";
  if (mode == "scan") return runScan();
  if (mode == "sweep") return runSweep();
  if (mode == "oui") return runOui();
  std::fprintf(stderr, "usage: scan_driver [scan|sweep|oui]\n");
  return 2;
}
