// A hand-over of values between tasks without a buffer: a send waits until a receiver has
// taken its value. Copies share one channel, so a task that is still sending keeps it alive.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "grevel/task/pool.h"
#include "grevel/task/signal.h"

namespace grevel {

template <typename T>
class Chan {
 public:
  Chan() : s_(std::make_shared<State>()) {}

  // Waits until a receiver takes v; false when the channel was closed before that.
  bool Send(T v) const {
    auto slot = std::make_shared<Slot>(Slot{std::move(v), false});
    std::unique_lock lock(s_->mu);
    if (s_->closed) return false;
    s_->q.push_back(slot);
    s_->cv.notify_all();
    task::BlockingScope blocked;
    s_->cv.wait(lock, [&] { return slot->taken || s_->closed; });
    return slot->taken;
  }

  // Takes the oldest waiting value, if any, without waiting.
  std::optional<T> TryReceive() const {
    std::scoped_lock lock(s_->mu);
    return TakeLocked();
  }

  // Waits for a value; nullopt once stop has closed (or the channel has).
  std::optional<T> ReceiveUntil(const task::Signal& stop) const {
    auto state = s_;
    auto sub = stop.OnClose([state] {
      std::scoped_lock lock(state->mu);
      state->cv.notify_all();
    });
    std::unique_lock lock(s_->mu);
    task::BlockingScope blocked;
    s_->cv.wait(lock, [&] { return !s_->q.empty() || s_->closed || stop.IsClosed(); });
    return TakeLocked();
  }

  std::optional<T> Receive() const { return ReceiveUntil(task::Signal()); }

  // Wakes every waiting sender and receiver for good; later sends fail at once.
  void Close() const {
    std::scoped_lock lock(s_->mu);
    s_->closed = true;
    s_->cv.notify_all();
  }

 private:
  struct Slot {
    T value;
    bool taken;
  };
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Slot>> q;
    bool closed = false;
  };

  std::optional<T> TakeLocked() const {
    if (s_->q.empty() || s_->closed) return std::nullopt;
    auto slot = s_->q.front();
    s_->q.pop_front();
    slot->taken = true;
    s_->cv.notify_all();
    return std::move(slot->value);
  }

  std::shared_ptr<State> s_;
};

}  // namespace grevel
