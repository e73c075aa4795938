// Event numbers, callers and the frame event's payload.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace grevel::event {

// An event number without its payload type.
using UnsafeEventID = int64_t;

// An event number that fixes the type T of its payload at compile time.
template <typename T>
struct EventID {
  ::grevel::event::UnsafeEventID UnsafeEventID = 0;
};

namespace internal {
// The last event number issued. Number 1 belongs to the frame event, Enter.
inline std::atomic<int64_t> lastEventID{1};
}  // namespace internal

// Takes the next event number of the process; no two events ever share one.
template <typename T>
EventID<T> RegisterEvent() {
  return EventID<T>{internal::lastEventID.fetch_add(1, std::memory_order_relaxed) + 1};
}

// Who a binding belongs to: 0 is no one (a global binding).
using CallerID = int64_t;

// Anything that can own bindings.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual CallerID CID() const = 0;
};

// A caller that is nothing but its ID.
class CallerIDValue : public Caller {
 public:
  explicit CallerIDValue(CallerID id) : id_(id) {}
  CallerID CID() const override { return id_; }

 private:
  CallerID id_;
};

// What a handler returns.
enum Response : uint8_t {
  ResponseKeep = 0,           // the binding stays
  ResponseUnbindBinding = 1,  // remove this binding
  ResponseUnbindCaller = 2,   // remove every binding of the handler's caller, for every event
};

// The frame event's payload.
struct EnterPayload {
  int64_t FramesElapsed = 0;                   // ticks since the frame loop began; the first frame is 0
  std::chrono::nanoseconds SinceLastFrame{0};  // from the previous tick (the first: from the loop's start)
  double TickPercent = 0;                      // SinceLastFrame / period: about 1 on time, above 1 when late
};

// The frame event, raised by EnterLoop once per tick.
inline constexpr EventID<EnterPayload> Enter{1};

}  // namespace grevel::event
