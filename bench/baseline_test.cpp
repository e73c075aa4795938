#include "bench/baseline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corv::bench {
namespace {

using BRun = benchmark::BenchmarkReporter::Run;

BRun IterationRun(const char* family, double totalSeconds, int64_t iterations) {
  BRun r;
  r.run_name.function_name = family;
  r.run_type = BRun::RT_Iteration;
  r.iterations = iterations;
  r.real_accumulated_time = totalSeconds;
  r.cpu_accumulated_time = totalSeconds;
  r.time_unit = benchmark::kMillisecond;
  r.repetitions = 1;
  return r;
}

TEST(Baseline, ReadingsThatDifferByMoreThanAFifthAreNoisy) {
  struct Case {
    double before, after;
    bool noisy;
  } cases[] = {
      {1000, 1000, false}, {1000, 1199, false}, {1199, 1000, false}, {1000, 1201, true},
      {1201, 1000, true},  {1000, 3000, true},  {0, 1000, true},     {1000, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNoisy(c.before, c.after), c.noisy) << c.before << " " << c.after;
}

TEST(Baseline, FigureOfARunInSeconds) {
  BRun r = IterationRun("BM_Figure", 0.2, 100);  // 2 ms an iteration of wall time
  r.cpu_accumulated_time = 0.1;                  // of which 1 ms on the benchmark's thread
  r.counters["items_per_second"] = benchmark::Counter(4000);
  r.counters["p99_ms"] = benchmark::Counter(3);
  double s = 0;
  ASSERT_TRUE(FigureSeconds(r, PerIteration(), false, &s));
  EXPECT_DOUBLE_EQ(s, 0.001);
  r.run_name.time_type = "process_time";
  ASSERT_TRUE(FigureSeconds(r, PerIteration(), false, &s));
  EXPECT_DOUBLE_EQ(s, 0.001);
  r.run_name.time_type = "process_time/real_time";
  ASSERT_TRUE(FigureSeconds(r, PerIteration(), false, &s));
  EXPECT_DOUBLE_EQ(s, 0.002);
  ASSERT_TRUE(FigureSeconds(r, PerIteration(), true, &s));  // costed in CPU even with UseRealTime
  EXPECT_DOUBLE_EQ(s, 0.001);
  ASSERT_TRUE(FigureSeconds(r, PerIteration(4), true, &s));
  EXPECT_DOUBLE_EQ(s, 0.00025);
  ASSERT_TRUE(FigureSeconds(r, PerItem(), false, &s));
  EXPECT_DOUBLE_EQ(s, 0.00025);
  ASSERT_TRUE(FigureSeconds(r, FromCounter("p99_ms", 1e-3), true, &s));
  EXPECT_DOUBLE_EQ(s, 0.003);
  EXPECT_FALSE(FigureSeconds(r, FromCounter("p50_ms", 1e-3), true, &s));

  BRun median = r;
  median.run_type = BRun::RT_Aggregate;
  median.aggregate_name = "median";
  EXPECT_TRUE(FigureSeconds(median, PerIteration(), true, &s));
  BRun cv = median;
  cv.aggregate_name = "cv";
  EXPECT_FALSE(FigureSeconds(cv, PerIteration(), true, &s));
  BRun failed = r;
  failed.error_occurred = true;
  EXPECT_FALSE(FigureSeconds(failed, PerIteration(), true, &s));
}

void BM_RecorderScalar(benchmark::State&) {}
void BM_RecorderCopy(benchmark::State&) {}

TEST(Baseline, RecorderDividesByTheMeanOfTheReadingsAroundEachGroup) {
  Register("BM_RecorderScalar", BM_RecorderScalar, Baseline::scalar_ops,
           {PerIteration(), FromCounter("p99_ms", 1e-3, "p99_ratio")});
  Register("BM_RecorderCopy", BM_RecorderCopy, Baseline::frame_copy, {});
  // Each reading of a baseline is 100 µs more than the last of its kind.
  int taken = 0;
  double next[3] = {1000e3, 100e3, 10e3};
  Recorder rec([&](Baseline b) {
    ++taken;
    Reading r;
    r.Of = b;
    r.BestNs = next[static_cast<int>(b)];
    r.RepsNs = {r.BestNs};
    next[static_cast<int>(b)] += 100e3;
    return r;
  });

  // scalar_ops read at 100 and 200 µs: 2 ms / 150 µs.
  rec.BeforeRun(Baseline::scalar_ops);
  rec.BeforeRun(Baseline::scalar_ops);  // a later call of the same group takes no reading
  BRun r = IterationRun("BM_RecorderScalar", 0.2, 100);
  r.counters["p99_ms"] = benchmark::Counter(6);
  auto out = rec.AfterRuns({r});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].counters.at("ratio").value, 0.002 / 150e-6, 1e-9);
  EXPECT_NEAR(out[0].counters.at("p99_ratio").value, 0.006 / 150e-6, 1e-9);
  EXPECT_TRUE(rec.Records().back().Noisy);  // 100 → 200 µs
  EXPECT_EQ(taken, 2);

  // Repeated runs report their aggregates as a second group, which keeps the same readings.
  BRun median = IterationRun("BM_RecorderScalar", 0.3, 100);
  median.run_type = BRun::RT_Aggregate;
  median.aggregate_name = "median";
  out = rec.AfterRuns({median});
  EXPECT_EQ(taken, 2);
  EXPECT_NEAR(out[0].counters.at("ratio").value, 0.003 / 150e-6, 1e-9);

  // The next group of the same baseline starts from the reading just taken: 200 and 300 µs.
  rec.BeforeRun(Baseline::scalar_ops);
  out = rec.AfterRuns({IterationRun("BM_RecorderScalar", 0.25, 100)});
  EXPECT_EQ(taken, 3);
  EXPECT_DOUBLE_EQ(rec.Records().back().Before.BestNs, 200e3);
  EXPECT_NEAR(out[0].counters.at("ratio").value, 0.0025 / 250e-6, 1e-9);

  // Another baseline takes its own reading; frame_copy 1000 and 1100 µs is within a fifth.
  rec.BeforeRun(Baseline::frame_copy);
  out = rec.AfterRuns({IterationRun("BM_RecorderCopy", 0.21, 100)});
  EXPECT_EQ(taken, 5);
  EXPECT_NEAR(out[0].counters.at("ratio").value, 2.1e-3 / 1050e-6, 1e-9);
  EXPECT_FALSE(rec.Records().back().Noisy);
  EXPECT_EQ(rec.Records().back().Of, Baseline::frame_copy);

  // A benchmark registered without a baseline is reported without a ratio, and takes no reading.
  out = rec.AfterRuns({IterationRun("BM_NeverRegistered", 0.1, 10)});
  EXPECT_EQ(out[0].counters.count("ratio"), 0u);
  EXPECT_FALSE(rec.Records().back().Bound);
  EXPECT_EQ(taken, 5);
  EXPECT_EQ(rec.Readings().size(), 5u);
}

TEST(Baseline, EachBaselineKeepsTheBestOfItsRepetitions) {
  for (Baseline b : {Baseline::frame_copy, Baseline::scalar_ops, Baseline::wake_round_trip}) {
    const Reading r = Measure(b, 3);
    EXPECT_EQ(r.Of, b);
    ASSERT_EQ(r.RepsNs.size(), 3u) << Name(b);
    EXPECT_GT(r.BestNs, 0) << Name(b);
    EXPECT_EQ(r.BestNs, *std::min_element(r.RepsNs.begin(), r.RepsNs.end())) << Name(b);
  }
}

}  // namespace
}  // namespace corv::bench
