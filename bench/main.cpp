// sflow-bench [--brief] [Google Benchmark's options]; see docs/performance.md.

#include <sched.h>

#include <cstdlib>
#include <iostream>

#include "bench/Bench.h"
#include "bench/Report.h"

namespace {

constexpr Bench::Scale full{.macAddresses = 100'000,
                            .ipv4Routes = 1'000'000,
                            .ipv6Routes = 200'000,
                            .loadedRoutes = 200'000,
                            .distinctPaths = 100'000,
                            .frames = 1 << 20,
                            .framesPerCapture = 1 << 13,
                            .rounds = 4,
                            .idleSeconds = 10};

/// Shows that everything works, and that the counts hold. Its timings mean little.
constexpr Bench::Scale brief{.macAddresses = 1000,
                             .ipv4Routes = 5000,
                             .ipv6Routes = 2000,
                             .loadedRoutes = 8000,
                             .distinctPaths = 500,
                             .frames = 1 << 13,
                             .framesPerCapture = 1 << 9,
                             .rounds = 1,
                             .idleSeconds = 2};

/// What is compared then shares one core and its caches, the hosts that are started included.
void stayOnThisCpu() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(sched_getcpu(), &cpus);
  sched_setaffinity(0, sizeof(cpus), &cpus);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken Google Benchmark's own options out of argv, so --brief may stand beside
  // them. With any other argument left over, the check below reports what it does not recognize
  // and the run fails.
  const bool isBrief = argc == 2 && argv[1] == std::string_view("--brief");
  if (!isBrief && benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

  // The CPU is chosen and the environment set before any benchmark runs, because a process started
  // later inherits both by default.
  stayOnThisCpu();
  setenv("OMBRELYX_DISABLE", "", 1);
  Bench::registerFrameBenchmarks(isBrief ? brief : full);
  Bench::registerControlBenchmarks(isBrief ? brief : full);
  // A require that fails in a benchmark throws, and the run then ends with its message and without
  // the table, even if rows were reported already.
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& failure) {
    std::cerr << "sflow-bench: " << failure.what() << '\n';
    return EXIT_FAILURE;
  }
  // A missed timing is only marked in the table, while a missed count also turns the exit status
  // into a failure.
  return Bench::writeReport(std::cout) ? EXIT_SUCCESS : EXIT_FAILURE;
}
