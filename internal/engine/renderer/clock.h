// The renderers' clock: seconds on the machine's monotonic clock, and the one type through which
// a renderer takes a clock (tests hand in clocks of their own).
#pragma once

#include <functional>

namespace corv::renderer {

// Seconds on a monotonic clock.
using Clock = std::function<double()>;

// The machine's monotonic clock in seconds: every renderer's default clock.
double steadySeconds();

}  // namespace corv::renderer
