// Same-run baselines: every benchmark reports its cost as a ratio to a reference task measured
// in the same process, just before the benchmark and again after it, so that its figure can be
// compared across runs and machines. See bench/README.md.
//
// Register a benchmark with CORV_BENCHMARK instead of BENCHMARK, naming the baseline that
// bounds it; the rest of the registration chain is unchanged:
//
//   CORV_BENCHMARK(BM_Brawl800, scalar_ops)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
//   CORV_BENCHMARK(BM_BusDispatch, wake_round_trip, corv::bench::PerItem())->UseRealTime();
//   CORV_BENCHMARK(BM_InputToHandler, wake_round_trip, corv::bench::FromCounter("p99_ms", 1e-3));
//
// Every benchmark binary links this library, which also brings its main().
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corv::bench {

// The three reference tasks. Their names are the ones the reports use.
enum class Baseline {
  frame_copy,       // one 1920×1080 RGBA frame copied: memory bandwidth
  scalar_ops,       // a fixed dependent integer and floating-point loop: one core's speed
  wake_round_trip,  // a task posted to the engine's task pool waking the poster back
};

const char* Name(Baseline b);

// Which figure of a run is divided by the baseline. Each gives one ratio counter.
struct Figure {
  enum class Kind { PerIteration, PerItem, Counter };
  Kind Of = Kind::PerIteration;
  std::string CounterName;    // Counter: the counter read
  double SecondsPerUnit = 1;  // Counter: its value times this is seconds
  std::string RatioName = "ratio";
  double UnitsPerIteration = 1;  // PerIteration: the cost is divided among this many units
};

// The cost of one iteration (the default), or of one of its units when an iteration does
// several (PerIteration(600) for 600 steps an iteration). For benchmarks bounded by frame_copy
// or scalar_ops the cost is the CPU time of the whole process (every thread, so painters on
// the task pool count), which time the core gives to other programs does not inflate; for
// those bounded by wake_round_trip it is the benchmark's own time, waiting included.
inline Figure PerIteration(double unitsPerIteration = 1, std::string ratioName = "ratio") {
  return {Figure::Kind::PerIteration, "", 1, std::move(ratioName), unitsPerIteration};
}
// Time of one item: the inverse of items_per_second.
inline Figure PerItem(std::string ratioName = "ratio") {
  return {Figure::Kind::PerItem, "", 1, std::move(ratioName)};
}
// A counter the benchmark sets that holds a time, e.g. FromCounter("p99_ms", 1e-3). The
// benchmark measures it, usually as wall time.
inline Figure FromCounter(std::string counter, double secondsPerUnit, std::string ratioName = "ratio") {
  return {Figure::Kind::Counter, std::move(counter), secondsPerUnit, std::move(ratioName)};
}

// One baseline reading: the best of a few short repetitions, in nanoseconds per task.
struct Reading {
  Baseline Of = Baseline::scalar_ops;
  double BestNs = 0;
  std::vector<double> RepsNs;
  // Time before the repetitions: the first frame_copy reading sets up its frame buffers (the
  // first touch of fresh memory, slow on some virtual machines), every wake_round_trip reading
  // makes one trip that is not counted.
  double SetupNs = 0;
};

// Measures one baseline now. reps 0 takes the usual count.
Reading Measure(Baseline b, int reps = 0);

// Two readings of a run that differ by more than this share of the smaller make the run noisy.
constexpr double kNoisyShare = 0.20;
bool IsNoisy(double beforeNs, double afterNs);

// The figure of a run in seconds (processCpu: a PerIteration figure is the CPU time the run
// reports, else the benchmark's own time); false when the run has none (an error, a missing
// counter, or an aggregate that is not a time, such as the coefficient of variation).
bool FigureSeconds(const benchmark::BenchmarkReporter::Run& run, const Figure& f, bool processCpu,
                   double* seconds);

// Whether a run goes by wall time (registered with UseRealTime or UseManualTime).
bool GoesByWallTime(const benchmark::BenchmarkReporter::Run& run);

// Whether a benchmark bounded by b has its CPU time measured over the whole process.
inline bool CostsProcessCpu(Baseline b) { return b != Baseline::wake_round_trip; }

// Registers fn under name with its bounding baseline (and process-wide CPU time where
// CostsProcessCpu). Used through CORV_BENCHMARK.
benchmark::internal::Benchmark* Register(const char* name, void (*fn)(benchmark::State&), Baseline b,
                                         std::vector<Figure> figures);

// What the recorder keeps of one reported run.
struct RunRecord {
  benchmark::BenchmarkReporter::Run Run;
  bool Bound = false;  // registered with a baseline
  Baseline Of = Baseline::scalar_ops;
  Reading Before, After;
  bool Noisy = false;
  std::map<std::string, double> Ratios;   // by ratio counter name
  std::map<std::string, double> Seconds;  // the figure each ratio divides, by the same name
};

// Takes the readings around each benchmark and adds the ratios to its runs. The benchmark main
// owns one; tests make their own with a stand-in for Measure.
class Recorder {
 public:
  using MeasureFn = std::function<Reading(Baseline)>;
  explicit Recorder(MeasureFn measure);

  // Called by a registered benchmark each time it starts; the first call after a report takes
  // the before reading (reusing the after reading just taken if it is of the same baseline).
  void BeforeRun(Baseline b);
  // Called once per reported group of runs: takes the after reading, works out the ratios and
  // returns the runs with the ratio counters added.
  std::vector<benchmark::BenchmarkReporter::Run> AfterRuns(
      const std::vector<benchmark::BenchmarkReporter::Run>& runs);

  const std::vector<RunRecord>& Records() const { return records_; }
  const std::vector<Reading>& Readings() const { return readings_; }
  // Time spent on the readings' repetitions, and on their setup.
  double BaselineSeconds() const { return baselineSeconds_; }
  double SetupSeconds() const { return setupSeconds_; }

 private:
  Reading Take(Baseline b);

  MeasureFn measure_;
  bool pending_ = false;
  Baseline current_ = Baseline::scalar_ops;
  Reading before_, after_;
  std::string lastGroup_;     // the run name of the group the last readings belong to
  bool lastIsFresh_ = false;  // the last reading was the after reading of the group just reported
  std::vector<RunRecord> records_;
  std::vector<Reading> readings_;
  double baselineSeconds_ = 0;
  double setupSeconds_ = 0;
};

// The process's recorder, used by registered benchmarks and the benchmark main.
Recorder& ProcessRecorder();

}  // namespace corv::bench

#define CORV_BENCH_CONCAT2(a, b) a##b
#define CORV_BENCH_CONCAT(a, b) CORV_BENCH_CONCAT2(a, b)
#define CORV_BENCHMARK(fn, baseline, ...)                                                             \
  [[maybe_unused]] static ::benchmark::internal::Benchmark* CORV_BENCH_CONCAT(corvBench_, __LINE__) = \
      ::corv::bench::Register(#fn, fn, ::corv::bench::Baseline::baseline, {__VA_ARGS__})
