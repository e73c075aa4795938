// The frame loop: raises the frame event once per period and waits for each frame's
// handlers before the next, so a frame handler never overlaps itself.
#pragma once

#include <chrono>
#include <functional>

#include "grevel/event/bus.h"
#include "grevel/task/ticker.h"

namespace grevel::event {

// Stops a frame loop: returns after the frame in progress (if any) has finished, and no
// frame starts afterwards. Must not be called from a handler of that loop's frames.
using StopFunc = std::function<void()>;

// Starts the frame loop on a task of its own. A period of zero or less never ticks. Ticks
// that fall due while a frame is being handled are dropped, so a slow frame delays the
// ones after it rather than causing a burst. The handler must outlive the loop.
StopFunc EnterLoop(Handler& handler, std::chrono::nanoseconds period,
                   const task::TimeSource& time = task::SystemTime());

// The period of a frame rate: 10^9 / rate whole nanoseconds; a rate of 0 (or less) gives
// the largest span, so the loop never ticks.
std::chrono::nanoseconds PeriodOf(int64_t framesPerSecond);

}  // namespace grevel::event
