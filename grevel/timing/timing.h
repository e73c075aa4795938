// Frame rates and the spans between frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace grevel::timing {

using TimePoint = std::chrono::steady_clock::time_point;
// Where a renderable reads the time; tests hand in a fake.
using Clock = std::function<TimePoint()>;

TimePoint Now();

// The rate shown for a frame that began at `previous` and ended at `now`, in frames per
// second. A span of zero (an infinite rate) or a negative span counts as 1200 frames per
// second, so a counter never shows nonsense when two draws share a clock reading.
double FPS(TimePoint previous, TimePoint now);

// The period of a rate in whole nanoseconds, trunc(1e9 / fps); a rate of 0 (or one so low
// that the period does not fit) gives the largest span, which no ticker ever reaches.
std::chrono::nanoseconds FPSToNano(double fps);

// The same for a whole-number rate, by integer division; 0 gives the largest span.
std::chrono::nanoseconds FPSToFrameDelay(int64_t rate);

}  // namespace grevel::timing
