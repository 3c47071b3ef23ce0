// What the in-process benchmarks share: a reporter that keeps each benchmark's adjusted real time
// by name, and the "RATIO name value" line of a reference time over a measured one.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_ratios {

class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Prints reference time / measured time (nothing when either did not run).
inline void print_ratio(Recorder& rec, const char* name, const char* reference, const char* measured) {
  const double a = rec.ns[reference], b = rec.ns[measured];
  if (a > 0 && b > 0) std::printf("RATIO %s %.3f\n", name, a / b);
}

}  // namespace bench_ratios
