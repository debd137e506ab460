// What every benchmark program of the system reports after Google
// Benchmark's own table: one line per target, with the figure taken from
// medians of repetitions measured in this run (never from the last run
// alone), the limit, and PASS or the shortfall. The lines come out the same
// with --benchmark_report_aggregates_only, which leaves only the medians.
//
// A program declares its targets, counts heap allocations per item with
// `count_allocations`, and ends its main in `run_benchmarks`, which asks for
// five repetitions unless the command line chooses.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/alloc_count.h"

namespace qz::bench {

// A target on one benchmark's median time, alone or over another's.
struct TimeTarget {
  std::string what;          // "render(36.0) over the sine loop"
  std::string measured;      // benchmark name as registered, e.g. "BM_RenderTune"; names
                             // joined by '+' add their medians up
  std::string baseline;      // empty: the limit is on the median time itself
  double limit;              // the ratio, or milliseconds without a baseline; 0: no target,
                             // the figure is printed for information
};

// A target on a counter's worst value across the repetitions, e.g. heap
// allocations per item that must stay 0.
struct CounterTarget {
  std::string what;
  std::string measured;
  std::string counter;
  double limit;              // the value must not exceed this
};

inline std::vector<TimeTarget>& time_targets() {
  static std::vector<TimeTarget> targets;
  return targets;
}
inline std::vector<CounterTarget>& counter_targets() {
  static std::vector<CounterTarget> targets;
  return targets;
}

// Every benchmark's allocations per item as the counter "allocs_per_item":
// construct before the timed loop, call `done` after it.
class AllocationCounter {
 public:
  AllocationCounter() : before_(allocation_count()) {}
  void done(benchmark::State& state, double items_per_iteration = 1.0) {
    uint64_t allocations = allocation_count() - before_;   // before the counter map allocates
    double items = double(state.iterations()) * items_per_iteration;
    state.counters["allocs_per_item"] = items > 0 ? double(allocations) / items : 0.0;
  }

 private:
  uint64_t before_;
};

// "23.8 ns", "4.02 us", "15.9 ms", "1.21 s".
inline std::string format_seconds(double seconds) {
  const char* unit = "s";
  double value = seconds;
  if (seconds < 1e-6) {
    unit = "ns";
    value = seconds * 1e9;
  } else if (seconds < 1e-3) {
    unit = "us";
    value = seconds * 1e6;
  } else if (seconds < 1.0) {
    unit = "ms";
    value = seconds * 1e3;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", value, unit);
  return text;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Collects, per benchmark, the seconds per iteration of every repetition (or
// the median aggregate, when only aggregates are reported) and the counters.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Figures& f = figures_[base_name(run.run_name.str())];
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration) {
        f.seconds.push_back(seconds);
        for (const auto& [name, counter] : run.counters) f.counters[name].push_back(counter.value);
      } else if (run.aggregate_name == "median") {
        f.median_seconds = seconds;
        for (const auto& [name, counter] : run.counters) f.median_counters[name] = counter.value;
      } else if (run.aggregate_name == "mean") {
        f.repetitions = int(run.repetitions);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const TimeTarget& t : time_targets()) report(t);
    for (const CounterTarget& t : counter_targets()) report(t);
    std::fflush(stdout);
  }

  // True when every target that could be measured holds.
  bool all_pass() const { return all_pass_; }

 private:
  struct Figures {
    std::vector<double> seconds;                        // per repetition
    std::map<std::string, std::vector<double>> counters;
    double median_seconds = -1.0;                       // the aggregate, when reported
    std::map<std::string, double> median_counters;
    int repetitions = 0;
  };

  // The registered name, without the parts that the run's settings add
  // ("/iterations:1", "/manual_time").
  static std::string base_name(const std::string& name) {
    std::string base;
    size_t at = 0;
    while (at < name.size()) {
      size_t next = name.find('/', at + 1);
      std::string_view part(name.data() + at, (next == std::string::npos ? name.size() : next) - at);
      bool added = part == "/manual_time" || part == "/real_time" || part.starts_with("/iterations:") ||
                   part.starts_with("/repeats:");
      if (!added) base += part;
      at = next == std::string::npos ? name.size() : next;
    }
    return base;
  }

  const Figures* find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }
  static double median_seconds(const Figures& f) {
    return f.seconds.empty() ? f.median_seconds : median(f.seconds);
  }
  static int repetitions(const Figures& f) {
    return f.seconds.empty() ? f.repetitions : int(f.seconds.size());
  }
  void verdict(double value, double limit, const char* unit, bool informational) {
    if (informational) {
      std::printf("for information\n");
    } else if (value <= limit) {
      std::printf("PASS\n");
    } else {
      all_pass_ = false;
      std::printf("SHORT by %.3g%s (%.0f %% over)\n", value - limit, unit,
                  limit > 0 ? (value / limit - 1.0) * 100.0 : 100.0);
    }
  }

  void report(const TimeTarget& t) {
    const Figures* m = nullptr;
    double mine = 0.0;
    for (size_t at = 0; at <= t.measured.size();) {
      size_t plus = std::min(t.measured.find('+', at), t.measured.size());
      m = find(t.measured.substr(at, plus - at));
      if (m == nullptr) break;
      mine += median_seconds(*m);
      at = plus + 1;
    }
    const Figures* b = t.baseline.empty() ? nullptr : find(t.baseline);
    if (m == nullptr || (!t.baseline.empty() && b == nullptr)) {
      std::printf("TARGET %s: not measured in this run\n", t.what.c_str());
      return;
    }
    if (b == nullptr) {
      std::printf("TARGET %s: %.3f ms (median of %d), ", t.what.c_str(), mine * 1e3,
                  repetitions(*m));
      if (t.limit > 0) std::printf("limit <= %.3g ms: ", t.limit);
      verdict(mine * 1e3, t.limit, " ms", t.limit <= 0);
      return;
    }
    double base = median_seconds(*b);
    double ratio = base > 0 ? mine / base : 0.0;
    std::printf("TARGET %s: %.2fx (medians of %d: %s / %s), ", t.what.c_str(), ratio,
                repetitions(*m), format_seconds(mine).c_str(), format_seconds(base).c_str());
    if (t.limit > 0) std::printf("limit <= %.2fx: ", t.limit);
    verdict(ratio, t.limit, "x", t.limit <= 0);
  }

  void report(const CounterTarget& t) {
    const Figures* m = find(t.measured);
    if (m == nullptr) {
      std::printf("TARGET %s: not measured in this run\n", t.what.c_str());
      return;
    }
    double worst = 0.0;
    auto it = m->counters.find(t.counter);
    if (it != m->counters.end()) {
      worst = *std::max_element(it->second.begin(), it->second.end());
    } else if (auto med = m->median_counters.find(t.counter); med != m->median_counters.end()) {
      worst = med->second;   // only the medians were reported
    } else {
      std::printf("TARGET %s: no counter %s\n", t.what.c_str(), t.counter.c_str());
      return;
    }
    std::printf("TARGET %s: %s %.3g (worst of %d), limit <= %.3g: ", t.what.c_str(),
                t.counter.c_str(), worst, repetitions(*m), t.limit);
    verdict(worst, t.limit, "", false);
  }

  std::map<std::string, Figures> figures_;
  bool all_pass_ = true;
};

// Runs the registered benchmarks with five repetitions (or as many as the
// program asks for), interleaved in random order so that a slow spell of a
// shared machine falls on every benchmark alike (unless the program or the
// command line chooses otherwise), and prints the target lines. Returns main's status: 0 even when
// a target falls short, which the lines say; 1 for bad flags.
inline int run_benchmarks(int argc, char** argv, int repetitions = 5, bool interleave = true) {
  std::vector<char*> args(argv, argv + argc);
  bool has_repetitions = false;
  bool has_interleaving = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    has_repetitions |= arg.starts_with("--benchmark_repetitions");
    has_interleaving |= arg.starts_with("--benchmark_enable_random_interleaving");
  }
  static std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  static char interleaved[] = "--benchmark_enable_random_interleaving=true";
  if (!has_repetitions) args.insert(args.begin() + 1, repeat.data());
  if (interleave && !has_interleaving) args.insert(args.begin() + 1, interleaved);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qz::bench
