/*
 * Implements a one-shot flag whose handles share one State, which a subscription holds only
 * weakly. Close() sets the flag and takes the callbacks under mu, then runs them unlocked. Waiters
 * test the atomic flag first and sleep on cv only while it is open.
 */
#include "grevel/task/signal.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "grevel/task/pool.h"

namespace grevel::task {

struct Subscription::State {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> closed{false};
  uint64_t nextID = 0;
  std::map<uint64_t, std::function<void()>> callbacks;
};

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Drops the old registration while state_ and id_ still name it; overwriting them first would
    // leave that callback registered.
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { Reset(); }

void Subscription::Reset() {
  if (auto s = state_.lock()) {
    std::scoped_lock lock(s->mu);
    s->callbacks.erase(id_);
  }
  state_.reset();
  id_ = 0;
}

Signal::Signal() : state_(std::make_shared<Subscription::State>()) {}

Signal Signal::MakeClosed() {
  Signal s;
  s.Close();
  return s;
}

void Signal::Close() const {
  // Keep the state alive on our own: a waiter that wakes may destroy this handle at once.
  std::shared_ptr<Subscription::State> s = state_;
  std::map<uint64_t, std::function<void()>> callbacks;
  {
    std::scoped_lock lock(s->mu);
    if (s->closed.load(std::memory_order_relaxed)) return;
    s->closed.store(true, std::memory_order_release);
    // OnClose() checks closed under the same mutex, so a callback is either in this map or run by
    // OnClose() itself, not both.
    callbacks.swap(s->callbacks);
    s->cv.notify_all();
  }
  // mu is free here, so a callback may call OnClose() on this signal without deadlock.
  for (auto& [id, fn] : callbacks) fn();
}

bool Signal::IsClosed() const { return state_->closed.load(std::memory_order_acquire); }

void Signal::Wait() const {
  if (IsClosed()) return;
  BlockingScope blocking;
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->closed.load(std::memory_order_relaxed); });
}

bool Signal::WaitFor(Duration d) const { return WaitUntil(SaturatingAdd(Clock::now(), d)); }

bool Signal::WaitUntil(TimePoint t) const {
  if (IsClosed()) return true;
  if (t == TimePoint::max()) {
    Wait();
    return true;
  }
  BlockingScope blocking;
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_until(lock, t, [&] { return state_->closed.load(std::memory_order_relaxed); });
}

Subscription Signal::OnClose(std::function<void()> fn) const {
  {
    std::scoped_lock lock(state_->mu);
    if (!state_->closed.load(std::memory_order_relaxed)) {
      // Ids start at 1, leaving 0 for a subscription that holds nothing.
      uint64_t id = ++state_->nextID;
      state_->callbacks.emplace(id, std::move(fn));
      return Subscription(state_, id);
    }
  }
  fn();
  return Subscription();
}

}  // namespace grevel::task
