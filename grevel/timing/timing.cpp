/*
 * Converts between frame spans and frame rates, with fixed results where the division has no
 * usable one.
 */
#include "grevel/timing/timing.h"

#include <cmath>
#include <limits>

namespace grevel::timing {

TimePoint Now() { return std::chrono::steady_clock::now(); }

double FPS(TimePoint previous, TimePoint now) {
  int64_t span = std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous).count();
  // Whole seconds plus the rest, so long spans keep their nanoseconds.
  double seconds = static_cast<double>(span / 1000000000) + static_cast<double>(span % 1000000000) / 1e9;
  double rate = 1.0 / seconds;
  // Equal readings divide to infinity and a backward clock gives a negative rate; both end here.
  if (!(rate >= 0) || std::isinf(rate)) return 1200;
  return rate;
}

std::chrono::nanoseconds FPSToNano(double fps) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  if (fps == 0 || std::isnan(fps)) return std::chrono::nanoseconds(kLargest);
  double ns = std::trunc(1e9 / fps);
  // 2^63 is the first double past the largest span.
  if (!(ns < 9223372036854775808.0) || ns < -9223372036854775808.0) return std::chrono::nanoseconds(kLargest);
  // This cast is undefined outside int64_t, hence the check first: a rate of 1e-12 means 1e21 ns
  // and returns above.
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

std::chrono::nanoseconds FPSToFrameDelay(int64_t rate) {
  if (rate == 0) return std::chrono::nanoseconds(std::numeric_limits<int64_t>::max());
  // Rounds toward zero: 7 gives 142857142, and a rate above 10^9 gives 0.
  return std::chrono::nanoseconds(int64_t{1000000000} / rate);
}

}  // namespace grevel::timing
