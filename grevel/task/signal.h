// Completion signals: a one-shot flag that many tasks can wait for. Engine operations
// that finish their work asynchronously hand one back and close it when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace grevel::task {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

class Signal;

// Keeps a close callback registered; dropping it removes the callback. A callback that
// is already running when the subscription is dropped may still finish afterwards, so a
// callback must only touch state it owns a share of.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();
  void Reset();

 private:
  friend class Signal;
  struct State;
  Subscription(std::weak_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<State> state_;
  uint64_t id_ = 0;
};

// A handle on a shared one-shot flag. Copies share the flag. Closing twice is harmless.
// Waiting on a worker of the task pool counts that worker as blocked, so the pool can
// grow while it waits.
class Signal {
 public:
  Signal();

  // A signal that is closed from the start.
  static Signal MakeClosed();

  void Close() const;
  bool IsClosed() const;

  void Wait() const;
  // True when the signal closed before the time ran out.
  bool WaitFor(Duration d) const;
  bool WaitUntil(TimePoint t) const;

  // Calls fn once when the signal closes: at once (on this thread) when it is already
  // closed, otherwise on the thread that closes it.
  [[nodiscard]] Subscription OnClose(std::function<void()> fn) const;

  friend bool operator==(const Signal& a, const Signal& b) { return a.state_ == b.state_; }

 private:
  std::shared_ptr<Subscription::State> state_;
};

}  // namespace grevel::task
