// The test clock of the network tests: the game server's loop steps on it, and a test lets the
// time pass deadline by deadline, so a step happens at exactly the moment it was due however
// slow the machine is.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"

namespace corv::network {

using grevel::task::Duration;
using grevel::task::TimePoint;

// A clock that moves only when the test moves it. The loop parks in SleepUntil; Run lets the time
// pass deadline by deadline, waiting after each for the loop to park again on a later one, so every
// step happens at exactly the moment it was due.
class TestTime : public grevel::task::TimeSource {
 public:
  TimePoint Now() const override {
    std::scoped_lock lock(s_->mu);
    return s_->now;
  }

  bool SleepUntil(TimePoint t, const grevel::task::Signal& wake) const override {
    auto s = s_;
    grevel::task::Subscription sub = wake.OnClose([s] {
      std::scoped_lock lock(s->mu);
      s->cv.notify_all();
    });
    std::unique_lock lock(s->mu);
    s->parked = true;
    s->deadline = t;
    s->cv.notify_all();
    s->cv.wait(lock, [&] { return s->now >= t || wake.IsClosed(); });
    s->parked = false;
    s->cv.notify_all();
    return s->now >= t;
  }

  // Moves the time at once, without waiting for anyone (a step that takes long calls this).
  void Advance(Duration d) {
    std::scoped_lock lock(s_->mu);
    s_->now += d;
    s_->cv.notify_all();
  }

  // Lets `total` pass, stopping at every deadline the loop sets on the way.
  void Run(Duration total) {
    std::unique_lock lock(s_->mu);
    const TimePoint end = s_->now + total;
    for (;;) {
      settle(lock);
      if (s_->deadline > end) break;
      s_->now = s_->deadline;
      s_->cv.notify_all();
    }
    s_->now = std::max(s_->now, end);
    s_->cv.notify_all();
    settle(lock);
  }

  // Waits until the loop is parked on a deadline that has not come yet.
  void Settle() {
    std::unique_lock lock(s_->mu);
    settle(lock);
  }

  TimePoint Start() const { return TimePoint{} + std::chrono::hours(1000); }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    TimePoint now = TimePoint{} + std::chrono::hours(1000);
    bool parked = false;
    TimePoint deadline{};
  };
  void settle(std::unique_lock<std::mutex>& lock) {
    s_->cv.wait(lock, [&] { return s_->parked && s_->deadline > s_->now; });
  }
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace corv::network
