// A shared_ptr that one task swaps while others read it: how a sprite's picture and the main
// draw stack are published.
//
// It does what std::atomic<std::shared_ptr<T>> does, under a one-word lock held only for the
// copy or swap of the pointer. The standard library of our compiler releases that lock with
// relaxed ordering after a load, which leaves the reader's access to the pointer unordered
// against the next writer's: a data race by the language's rules, and one the thread sanitizer
// reports. Here every unlock is a release and every lock an acquire.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace grevel::render {

template <typename T>
class AtomicShared {
 public:
  AtomicShared() = default;
  explicit AtomicShared(std::shared_ptr<T> p) : p_(std::move(p)) {}
  AtomicShared(const AtomicShared&) = delete;
  AtomicShared& operator=(const AtomicShared&) = delete;

  std::shared_ptr<T> load() const {
    Lock();
    std::shared_ptr<T> out = p_;
    Unlock();
    return out;
  }

  void store(std::shared_ptr<T> p) {
    Lock();
    p_.swap(p);
    Unlock();
    // The old value is released here, outside the lock.
  }

 private:
  void Lock() const {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void Unlock() const { locked_.store(false, std::memory_order_release); }

  mutable std::atomic<bool> locked_{false};
  std::shared_ptr<T> p_;
};

}  // namespace grevel::render
