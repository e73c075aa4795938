#include "grevel/timing/timing.h"

#include <gtest/gtest.h>

#include <limits>

namespace grevel::timing {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(TimingTest, FPSOfASpan) {
  TimePoint t0{};
  EXPECT_DOUBLE_EQ(FPS(t0, t0 + milliseconds(20)), 50);
  EXPECT_DOUBLE_EQ(FPS(t0, t0 + std::chrono::seconds(4)), 0.25);
  // Whole seconds and the rest are added, so a long span keeps its nanoseconds.
  EXPECT_DOUBLE_EQ(FPS(t0, t0 + nanoseconds(2500000000)), 0.4);
  // No span, or a clock that ran backwards: the counter's ceiling instead of infinity.
  EXPECT_EQ(FPS(t0, t0), 1200);
  EXPECT_EQ(FPS(t0 + milliseconds(5), t0), 1200);
}

TEST(TimingTest, PeriodsOfRates) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(FPSToNano(60).count(), 16666666);
  EXPECT_EQ(FPSToNano(10).count(), 100000000);
  EXPECT_EQ(FPSToNano(0.5).count(), 2000000000);
  EXPECT_EQ(FPSToNano(0).count(), kLargest);
  EXPECT_EQ(FPSToNano(1e-12).count(), kLargest);  // too slow to fit: never fires
  EXPECT_EQ(FPSToFrameDelay(60).count(), 16666666);
  EXPECT_EQ(FPSToFrameDelay(7).count(), 142857142);
  EXPECT_EQ(FPSToFrameDelay(0).count(), kLargest);
}

}  // namespace
}  // namespace grevel::timing
