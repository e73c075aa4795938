// The event bus: handlers bound by event number and caller, run when the event is
// triggered.
//
// Every operation that returns a completion signal does its work on a task of its own and
// closes the signal when done. Deliveries hold the bus's read lock for their whole run,
// handlers included; binds, unbinds and resets take the write lock, and a waiting writer
// keeps later deliveries out until it has run. So a handler must not, while it runs, wait
// for a Bound signal, for the signal of Unbind, UnbindAllFrom or another delivery on the
// same bus, and must not call Reset: each of these waits for the lock its own delivery
// holds. Returning a response, starting binds and triggers without waiting, are all fine.
#pragma once

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "grevel/event/caller.h"
#include "grevel/event/events.h"
#include "grevel/task/rwlock.h"
#include "grevel/task/signal.h"

namespace grevel::event {

class Handler;

// A handler as the bus keeps it: (caller ID, the bus, the payload) -> response.
using UnsafeBindable = std::function<Response(CallerID, Handler&, const std::any&)>;

// What a bind returns.
struct Binding {
  ::grevel::event::Handler* Handler = nullptr;  // the bus the binding was made on
  ::grevel::event::UnsafeEventID EventID = 0;
  ::grevel::event::CallerID CallerID = 0;
  int64_t BindID = 0;         // unique on its bus
  int64_t busResetCount = 0;  // the bus's reset count when the binding was made
  task::Signal Bound;         // closed once the binding was installed or dropped
};

// What scenes and engine parts hold: the shared bus behind it.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void ClearPersistentBindings() = 0;
  virtual CallerMap* GetCallerMap() = 0;
  virtual Binding PersistentBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) = 0;
  virtual void Reset() = 0;
  virtual void SetCallerMap(CallerMap* callers) = 0;
  virtual task::Signal Trigger(UnsafeEventID event, std::any payload) = 0;
  virtual task::Signal TriggerForCaller(CallerID caller, UnsafeEventID event, std::any payload) = 0;
  virtual task::Signal Unbind(const Binding& binding) = 0;
  virtual task::Signal UnbindAllFrom(CallerID caller) = 0;
  virtual Binding UnsafeBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) = 0;
};

class Bus : public Handler {
 public:
  // callers is consulted before running a handler bound to a non-zero caller; the bus
  // does not own it.
  explicit Bus(CallerMap* callers);
  // Waits for the bus's own tasks (installs, deliveries, unbinds) to end.
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Binding is asynchronous: the returned Bound signal closes once the handler is
  // installed, or dropped because the bus was reset after the bind was asked for.
  Binding UnsafeBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) override;
  // Binds like UnsafeBind and also keeps the binding for every later Reset to bind again.
  Binding PersistentBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) override;
  // Forgets the kept persistent bindings (bindings already installed stay).
  void ClearPersistentBindings() override;

  // Removes one binding; a binding from before the latest Reset removes nothing.
  task::Signal Unbind(const Binding& binding) override;
  // Removes every binding of the caller, for every event.
  task::Signal UnbindAllFrom(CallerID caller) override;

  // Runs every binding of the event. Callers are served one after another; the handlers
  // of one caller run in parallel, each as a task of its own.
  task::Signal Trigger(UnsafeEventID event, std::any payload) override;
  // Caller 0 is exactly Trigger; any other caller runs only that caller's bindings.
  task::Signal TriggerForCaller(CallerID caller, UnsafeEventID event, std::any payload) override;

  // Drops every binding, binds the persistent ones again and returns once they are in.
  void Reset() override;

  // Waits until every task the bus has started so far (installs, deliveries with all their
  // handlers, unbinds) has ended. Must not be called from a handler of this bus.
  void WaitIdle();

  // Installs, unbinds and resets queued behind a running delivery right now, for tests that
  // must line them up before they let the delivery go.
  int WritersWaiting() { return mutex_.WritersWaiting(); }

  CallerMap* GetCallerMap() override { return callerMap_.load(std::memory_order_acquire); }
  void SetCallerMap(CallerMap* callers) override { callerMap_.store(callers, std::memory_order_release); }

 private:
  using BindingList = std::map<int64_t, UnsafeBindable>;
  struct Delivery;
  struct PersistentBinding {
    UnsafeEventID eventID;
    CallerID callerID;
    UnsafeBindable fn;
  };

  // Runs fn on the shared pool, counted so that the destructor can wait for it.
  void Spawn(std::function<void()> fn);
  // Runs every handler of one list in parallel and returns when all are done, adding the
  // signals of the unbinds their responses asked for. The caller holds the read lock.
  void Deliver(UnsafeEventID event, CallerID caller, const BindingList& list, const std::any& payload,
               std::vector<task::Signal>& unbinds);
  void RunHandler(Delivery& d, int64_t bindID, const UnsafeBindable& fn);

  std::atomic<int64_t> nextBindID_{0};
  std::atomic<int64_t> resetCount_{0};
  std::unordered_map<UnsafeEventID, std::map<CallerID, BindingList>> bindingMap_;
  std::vector<PersistentBinding> persistentBindings_;
  std::mutex persistentMu_;  // orders PersistentBind against Reset's re-binding
  std::atomic<CallerMap*> callerMap_;
  task::RWLock mutex_;

  std::mutex tasksMu_;
  std::condition_variable tasksCv_;
  int64_t tasks_ = 0;
};

std::unique_ptr<Bus> NewBus(CallerMap* callers);

// Typed handlers for caller 0: GlobalBindable<T> receives the payload as T.
template <typename T>
using GlobalBindable = std::function<Response(T)>;

// Binds a typed handler for caller 0. A payload of another type than T (a programming
// error) skips the handler and keeps the binding.
template <typename T>
Binding GlobalBind(Handler& h, EventID<T> event, GlobalBindable<T> fn) {
  return h.UnsafeBind(event.UnsafeEventID, 0,
                      [fn = std::move(fn)](CallerID, Handler&, const std::any& payload) -> Response {
                        const T* value = std::any_cast<T>(&payload);
                        if (value == nullptr) return ResponseKeep;
                        return fn(*value);
                      });
}

template <typename T>
task::Signal TriggerOn(Handler& h, EventID<T> event, T payload) {
  return h.Trigger(event.UnsafeEventID, std::any(std::move(payload)));
}

template <typename T>
task::Signal TriggerForCallerOn(Handler& h, CallerID caller, EventID<T> event, T payload) {
  return h.TriggerForCaller(caller, event.UnsafeEventID, std::any(std::move(payload)));
}

}  // namespace grevel::event
