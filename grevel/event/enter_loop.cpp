/*
 * Turns ticks into frame events on a task of its own: each tick fills a payload, the payload goes
 * to the handler, and the task waits for the result before asking for another tick. The loop's
 * state is shared by the task and the returned stop function, so it lasts until both have let go
 * of it.
 */
#include "grevel/event/enter_loop.h"

#include <memory>

#include "grevel/task/pool.h"

namespace grevel::event {

std::chrono::nanoseconds PeriodOf(int64_t framesPerSecond) {
  if (framesPerSecond <= 0) return std::chrono::nanoseconds::max();
  // The division drops the fraction: 60 frames a second gives 16,666,666 ns.
  return std::chrono::nanoseconds(1'000'000'000 / framesPerSecond);
}

StopFunc EnterLoop(Handler& handler, std::chrono::nanoseconds period, const task::TimeSource& time) {
  struct Loop {
    Loop(std::chrono::nanoseconds p, const task::TimeSource& t) : ticker(p, t) {}
    task::Ticker ticker;
    task::Signal stop;
    task::Signal exited;
  };
  task::TimePoint last = time.Now();
  auto loop = std::make_shared<Loop>(period, time);
  task::Go([loop, &handler, period, last]() mutable {
    int64_t frames = 0;
    for (;;) {
      std::optional<task::TimePoint> tick = loop->ticker.Next(loop->stop);
      if (!tick) break;
      EnterPayload payload;
      payload.FramesElapsed = frames;
      payload.SinceLastFrame = std::chrono::duration_cast<std::chrono::nanoseconds>(*tick - last);
      // With a 10 ms period, a tick 25 ms after the last gives 2.5.
      payload.TickPercent =
          static_cast<double>(payload.SinceLastFrame.count()) / static_cast<double>(period.count());
      TriggerOn(handler, Enter, payload).Wait();
      last = *tick;
      ++frames;
    }
    loop->ticker.Stop();
    loop->exited.Close();
  });
  return [loop] {
    loop->stop.Close();
    loop->exited.Wait();
  };
}

}  // namespace grevel::event
