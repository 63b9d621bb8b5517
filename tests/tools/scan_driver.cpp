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
//
// On a scan error: "erreur TEXT" and exit status 1.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/resource.h>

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

} // namespace

int main(int argc, char **argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "scan";
  if (mode == "scan") return runScan();
  if (mode == "sweep") return runSweep();
  std::fprintf(stderr, "usage: scan_driver [scan|sweep]\n");
  return 2;
}
