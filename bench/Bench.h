#pragma once

#include <ctime>

#include <benchmark/benchmark.h>

#include "Vek/Types.h"

namespace Bench {

/// How large the tables are, and for how long they are worked.
struct Scale {
  size_t macAddresses;
  size_t ipv4Routes;
  size_t ipv6Routes;
  /// The routes of the state file whose loading is timed.
  size_t loadedRoutes;
  size_t distinctPaths;
  /// The different frames of a case, and how many of them go into one capture file.
  size_t frames;
  size_t framesPerCapture;
  /// How often all of a measurement's work is done.
  int rounds;
  int idleSeconds;
};

void registerFrameBenchmarks(const Scale& scale);
void registerControlBenchmarks(const Scale& scale);

/// Registers a benchmark that is set up once, and that gives each iteration's CPU time itself.
template <class Body>
void add(const std::string& name, size_t iterations, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(body))
      ->Iterations(static_cast<benchmark::IterationCount>(iterations))
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

/// A process's time in user and kernel mode together; by default this one's.
inline Vek::Seconds cpuTime(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
  timespec time{};
  clock_gettime(clock, &time);
  return static_cast<Vek::Seconds>(time.tv_sec) + static_cast<Vek::Seconds>(time.tv_nsec) / 1e9;
}

template <class Work>
Vek::Seconds cpuTimeOf(const Work& work) {
  const Vek::Seconds start = cpuTime();
  work();
  return cpuTime() - start;
}

/// The CPU time of two kinds of work.
struct Comparison {
  Vek::Seconds subject = 0;
  Vek::Seconds yardstick = 0;

  double ratio() const { return subject / yardstick; }
};

/// Runs both once in each iteration, and each first in turn, so that noise hits them alike. They
/// are given the number of the iteration, and return the CPU time that they took.
template <class Subject, class Yardstick>
Comparison interleave(benchmark::State& state, const Subject& subject, const Yardstick& yardstick) {
  Comparison total;
  for (size_t iteration = 0; state.KeepRunning(); ++iteration) {
    const bool subjectFirst = iteration % 2 == 0;
    if (!subjectFirst) total.yardstick += yardstick(iteration);
    const Vek::Seconds taken = subject(iteration);
    if (subjectFirst) total.yardstick += yardstick(iteration);
    total.subject += taken;
    state.SetIterationTime(taken);
  }
  state.counters["ratio"] = total.ratio();
  return total;
}

}  // namespace Bench
