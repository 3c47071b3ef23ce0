// What the benchmarks share: every ratio is the median of kRounds interleaved runs of both of its
// sides (a round runs each side once, one after the other, so a busy moment of the machine
// touches both sides of the round alike), printed as a "RATIO name value" line of the
// reference's time over the measured one.
//
// The in-process benchmarks run all their selected benchmarks once a round through a reporter
// that keeps each benchmark's adjusted real time of every round by name.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench_ratios {

constexpr int kRounds = 7;

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median over the rounds of reference[r] / measured[r]; 0 when a side is missing.
inline double median_ratio(const std::vector<double>& reference, const std::vector<double>& measured) {
  std::vector<double> r;
  for (size_t i = 0; i < reference.size() && i < measured.size(); ++i)
    if (reference[i] > 0 && measured[i] > 0) r.push_back(reference[i] / measured[i]);
  return median(r);
}

// Seconds one call of fn takes.
template <class Fn>
double seconds(Fn&& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> ns;  // per benchmark, one time a round
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration) ns[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the benchmarks the command line selects, every one once a round, for kRounds rounds.
inline void run_rounds(Recorder& rec) {
  for (int r = 0; r < kRounds; ++r) benchmark::RunSpecifiedBenchmarks(&rec);
}

inline void print(const char* name, double ratio) {
  if (ratio > 0) std::printf("RATIO %s %.3f\n", name, ratio);
}

// Prints the median of reference time / measured time over the rounds (nothing when either did
// not run).
inline void print_ratio(Recorder& rec, const char* name, const char* reference, const char* measured) {
  print(name, median_ratio(rec.ns[reference], rec.ns[measured]));
}

// One ratio a benchmark prints: its name and the two benchmarks it sets against each other.
struct Ratio {
  const char* name;
  const char* reference;
  const char* measured;
};

// The main of an in-process benchmark: runs the benchmarks the command line selects for kRounds
// rounds and prints each of the ratios.
inline int run_and_print(int argc, char** argv, std::initializer_list<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  run_rounds(rec);
  for (const Ratio& r : ratios) print_ratio(rec, r.name, r.reference, r.measured);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_ratios
