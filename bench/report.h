// The figures a benchmark program hands to the benchmark report: it runs
// its Google Benchmark cases with a reporter that keeps every result, then
// prints one REPORT line per figure (the form is described in
// bench/README.md):
//
//   REPORT <figure> | <value> <unit> | <reference> | <value> <unit> | <goal>
//
// Header-only; the benchmark programs include it and nothing else does.
#ifndef PENDRO_BENCH_REPORT_H_
#define PENDRO_BENCH_REPORT_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendro::bench {

// The console output as usual, and every run kept by its name.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the report reads the output as text.
  Collector() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      runs_[run.benchmark_name()] = run;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool has(const std::string& name) const { return runs_.count(name) != 0; }

  // Wall time of one iteration, in milliseconds.
  double realMs(const std::string& name) const {
    const Run& r = run(name);
    return r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
  }
  // Processor time of one iteration (of this process), in milliseconds.
  double cpuMs(const std::string& name) const {
    const Run& r = run(name);
    return r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
  }
  // A user counter as reported (rates are per second).
  double counter(const std::string& name, const std::string& key) const {
    const Run& r = run(name);
    auto it = r.counters.find(key);
    if (it == r.counters.end()) throw std::runtime_error("no counter " + key + " in " + name);
    return it->second.value;
  }

 private:
  const Run& run(const std::string& name) const {
    auto it = runs_.find(name);
    if (it == runs_.end()) throw std::runtime_error("no benchmark run " + name);
    return it->second;
  }
  std::map<std::string, Run> runs_;
};

// Runs the benchmarks selected on the command line into `collector`.
inline void runBenchmarks(int argc, char** argv, Collector& collector) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
}

// One figure without a reference. `goal` is "-" or "value <= N",
// "value >= N" (see bench/README.md).
inline void report(const std::string& figure, double value, const char* unit,
                   const std::string& goal = "-") {
  std::printf("REPORT %s | %.6g %s | - | - | %s\n", figure.c_str(), value, unit, goal.c_str());
  std::fflush(stdout);
}

// One figure beside its reference, measured in the same run. `goal` may
// also be "ratio <= N" or "ratio >= N" (value / reference value).
inline void report(const std::string& figure, double value, const char* unit,
                   const std::string& reference, double referenceValue, const char* referenceUnit,
                   const std::string& goal = "-") {
  std::printf("REPORT %s | %.6g %s | %s | %.6g %s | %s\n", figure.c_str(), value, unit,
              reference.c_str(), referenceValue, referenceUnit, goal.c_str());
  std::fflush(stdout);
}

// Calls `report` only when every named run exists (a filter on the
// command line may have left some out).
template <typename Report>
void ifRan(const Collector& c, std::initializer_list<const char*> names, Report report) {
  for (const char* n : names) {
    if (!c.has(n)) return;
  }
  report();
}

// A run and the figure it gives.
struct Figure {
  const char* run;
  const char* figure;
};

// For each run that exists, its rate of items per second as a figure in
// `unit` (pages/s, analyses/s ...) with `goal`.
inline void reportRates(const Collector& c, std::initializer_list<Figure> figures, const char* unit,
                        const std::string& goal = "-") {
  for (const Figure& f : figures) {
    ifRan(c, {f.run}, [&] { report(f.figure, c.counter(f.run, "items_per_second"), unit, goal); });
  }
}

}  // namespace pendro::bench

#endif  // PENDRO_BENCH_REPORT_H_
