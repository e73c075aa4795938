// The three baselines, the registry of bounding baselines and the recorder that turns each
// reported run into ratios.
#include "bench/baseline.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "grevel/task/pool.h"
#include "grevel/task/signal.h"

namespace corv::bench {

namespace {

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// frame_copy: one 1920×1080 RGBA frame, both buffers touched once so no page is faulted in the
// timed copies.
constexpr size_t kFrameBytes = size_t{1920} * 1080 * 4;
constexpr int kFrameCopyReps = 8;

// A frame buffer for the life of the process, in huge pages where the system allows: faulting in
// 4 KiB pages one by one costs far more than the copies themselves on some virtual machines.
uint8_t* FrameBuffer(uint8_t fill) {
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t bytes = (kFrameBytes + kHuge - 1) / kHuge * kHuge;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kHuge, bytes));
  if (p == nullptr) std::abort();
  madvise(p, bytes, MADV_HUGEPAGE);
  std::memset(p, fill, bytes);
  return p;
}

struct Frames {
  uint8_t* Src = FrameBuffer(0x5a);
  uint8_t* Dst = FrameBuffer(0x01);
};

Frames& TheFrames() {
  static Frames f;
  return f;
}

double FrameCopyOnce() {
  Frames& f = TheFrames();
  const auto t0 = Clock::now();
  std::memcpy(f.Dst, f.Src, kFrameBytes);
  benchmark::DoNotOptimize(f.Dst);
  benchmark::ClobberMemory();
  return NsSince(t0);
}

// scalar_ops: four chains, two integer and two floating-point, each step depending on the last
// one of its chain. The seeds come through a volatile and the results leave through
// DoNotOptimize, so the compiler can neither fold nor drop the loop.
constexpr int kScalarRounds = 1 << 15;
constexpr int kScalarReps = 15;
volatile uint64_t scalarSeed = 0x9E3779B97F4A7C15ull;

double ScalarOpsOnce() {
  uint64_t a = scalarSeed, b = scalarSeed ^ 0xD1B54A32D192ED03ull;
  double x = 1.0 + static_cast<double>(a & 0xff) * 1e-3, y = 0.5;
  const auto t0 = Clock::now();
  for (int i = 0; i < kScalarRounds; ++i) {
    a = a * 6364136223846793005ull + 1442695040888963407ull;
    b ^= b << 13;
    b ^= b >> 7;
    b ^= b << 17;
    x = x * 0.999999 + static_cast<double>(a >> 53) * 1e-9;
    y = y * 1.000001 - static_cast<double>(b >> 56) * 1e-7;
  }
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  benchmark::DoNotOptimize(x);
  benchmark::DoNotOptimize(y);
  return NsSince(t0);
}

// wake_round_trip: a task posted to the engine's pool closes a signal the poster waits on; a
// reading is the mean of a short series of those, and the first trip of a reading (which may
// have to start a worker) is not counted.
constexpr int kWakeTrips = 16;
constexpr int kWakeReps = 5;

void WakeTrip() {
  grevel::task::Signal done;
  grevel::task::Go([done] { done.Close(); });
  done.Wait();
}

double WakeRoundTripOnce() {
  const auto t0 = Clock::now();
  for (int i = 0; i < kWakeTrips; ++i) WakeTrip();
  return NsSince(t0) / kWakeTrips;
}

struct Bound {
  Baseline Of;
  std::vector<Figure> Figures;
};

std::map<std::string, Bound>& Bounds() {
  static std::map<std::string, Bound> m;
  return m;
}

std::mutex& RecorderMu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

const char* Name(Baseline b) {
  switch (b) {
    case Baseline::frame_copy:
      return "frame_copy";
    case Baseline::scalar_ops:
      return "scalar_ops";
    case Baseline::wake_round_trip:
      return "wake_round_trip";
  }
  return "?";
}

Reading Measure(Baseline b, int reps) {
  Reading r;
  r.Of = b;
  double (*once)() = nullptr;
  const auto setup = Clock::now();
  switch (b) {
    case Baseline::frame_copy:
      TheFrames();
      once = FrameCopyOnce;
      reps = reps > 0 ? reps : kFrameCopyReps;
      break;
    case Baseline::scalar_ops:
      once = ScalarOpsOnce;
      reps = reps > 0 ? reps : kScalarReps;
      break;
    case Baseline::wake_round_trip:
      WakeTrip();
      once = WakeRoundTripOnce;
      reps = reps > 0 ? reps : kWakeReps;
      break;
  }
  r.SetupNs = NsSince(setup);
  for (int i = 0; i < reps; ++i) r.RepsNs.push_back(once());
  r.BestNs = *std::min_element(r.RepsNs.begin(), r.RepsNs.end());
  return r;
}

bool IsNoisy(double beforeNs, double afterNs) {
  const double lo = std::min(beforeNs, afterNs), hi = std::max(beforeNs, afterNs);
  if (!(lo > 0)) return true;
  return hi > lo * (1 + kNoisyShare);
}

bool GoesByWallTime(const benchmark::BenchmarkReporter::Run& run) {
  const auto& t = run.run_name.time_type;
  return t.find("real_time") != std::string::npos || t.find("manual_time") != std::string::npos;
}

bool FigureSeconds(const benchmark::BenchmarkReporter::Run& run, const Figure& f, bool processCpu,
                   double* seconds) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred) return false;
  if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") {
    return false;
  }
  switch (f.Of) {
    case Figure::Kind::PerIteration: {
      // Wall time only for a benchmark that goes by it (UseRealTime) and is not costed in CPU.
      const bool wall = !processCpu && GoesByWallTime(run);
      *seconds = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                 benchmark::GetTimeUnitMultiplier(run.time_unit) / f.UnitsPerIteration;
      break;
    }
    case Figure::Kind::PerItem: {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end() || !(it->second.value > 0)) return false;
      *seconds = 1 / it->second.value;
      break;
    }
    case Figure::Kind::Counter: {
      auto it = run.counters.find(f.CounterName);
      if (it == run.counters.end()) return false;
      *seconds = it->second.value * f.SecondsPerUnit;
      break;
    }
  }
  return std::isfinite(*seconds) && *seconds > 0;
}

benchmark::internal::Benchmark* Register(const char* name, void (*fn)(benchmark::State&), Baseline b,
                                         std::vector<Figure> figures) {
  if (figures.empty()) figures.push_back(PerIteration());
  Bounds()[name] = Bound{b, std::move(figures)};
  auto* bm = benchmark::RegisterBenchmark(name, [fn, b](benchmark::State& state) {
    ProcessRecorder().BeforeRun(b);
    fn(state);
  });
  if (CostsProcessCpu(b)) bm->MeasureProcessCPUTime();
  return bm;
}

Recorder::Recorder(MeasureFn measure) : measure_(std::move(measure)) {}

Reading Recorder::Take(Baseline b) {
  const auto t0 = Clock::now();
  Reading r = measure_(b);
  const double ns = NsSince(t0);
  setupSeconds_ += std::min(r.SetupNs, ns) / 1e9;
  baselineSeconds_ += (ns - std::min(r.SetupNs, ns)) / 1e9;
  readings_.push_back(r);
  return r;
}

void Recorder::BeforeRun(Baseline b) {
  std::scoped_lock lock(RecorderMu());
  if (pending_) return;
  pending_ = true;
  current_ = b;
  if (lastIsFresh_ && !readings_.empty() && readings_.back().Of == b) {
    before_ = readings_.back();
  } else {
    before_ = Take(b);
  }
  lastIsFresh_ = false;
}

std::vector<benchmark::BenchmarkReporter::Run> Recorder::AfterRuns(
    const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  std::scoped_lock lock(RecorderMu());
  std::vector<benchmark::BenchmarkReporter::Run> out = runs;
  // Repeated runs are reported in two groups, the runs and then their aggregates; the second
  // group keeps the readings of the first.
  const std::string group = runs.empty() ? "" : runs.front().run_name.str();
  bool measured = true;
  if (pending_) {
    after_ = Take(current_);
    pending_ = false;
    lastIsFresh_ = true;
    lastGroup_ = group;
  } else if (group.empty() || group != lastGroup_) {
    measured = false;
    lastIsFresh_ = false;
    lastGroup_.clear();
  }
  const Reading& after = after_;
  for (auto& run : out) {
    RunRecord rec;
    auto bound = Bounds().find(run.run_name.function_name);
    if (measured && bound != Bounds().end()) {
      rec.Bound = true;
      rec.Of = bound->second.Of;
      rec.Before = before_;
      rec.After = after;
      rec.Noisy = IsNoisy(before_.BestNs, after.BestNs);
      const double baseSeconds = (before_.BestNs + after.BestNs) / 2 / 1e9;
      for (const auto& f : bound->second.Figures) {
        double s = 0;
        if (!FigureSeconds(run, f, CostsProcessCpu(rec.Of), &s)) continue;
        const double ratio = s / baseSeconds;
        rec.Ratios[f.RatioName] = ratio;
        rec.Seconds[f.RatioName] = s;
        run.counters[f.RatioName] = benchmark::Counter(ratio);
      }
    }
    rec.Run = run;
    records_.push_back(std::move(rec));
  }
  return out;
}

Recorder& ProcessRecorder() {
  static Recorder r([](Baseline b) { return Measure(b); });
  return r;
}

}  // namespace corv::bench
