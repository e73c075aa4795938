#include "grevel/event/bus.h"

#include <shared_mutex>
#include <utility>

#include "grevel/task/pool.h"

namespace grevel::event {

Bus::Bus(CallerMap* callers) : callerMap_(callers) {}

Bus::~Bus() { WaitIdle(); }

void Bus::WaitIdle() {
  std::unique_lock lock(tasksMu_);
  task::BlockingScope blocked;
  tasksCv_.wait(lock, [&] { return tasks_ == 0; });
}

std::unique_ptr<Bus> NewBus(CallerMap* callers) { return std::make_unique<Bus>(callers); }

void Bus::Spawn(std::function<void()> fn) {
  {
    std::scoped_lock lock(tasksMu_);
    ++tasks_;
  }
  task::Go([this, fn = std::move(fn)] {
    fn();
    std::scoped_lock lock(tasksMu_);
    if (--tasks_ == 0) tasksCv_.notify_all();
  });
}

Binding Bus::UnsafeBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) {
  int64_t resetCount = resetCount_.load(std::memory_order_acquire);
  int64_t bindID = nextBindID_.fetch_add(1, std::memory_order_relaxed) + 1;
  Binding b{this, event, caller, bindID, resetCount, task::Signal()};
  Spawn([this, event, caller, bindID, resetCount, fn = std::move(fn), bound = b.Bound]() mutable {
    {
      std::scoped_lock lock(mutex_);
      // A reset since the bind was asked for drops it: it belonged to the old scene.
      if (resetCount_.load(std::memory_order_relaxed) == resetCount) {
        bindingMap_[event][caller].emplace(bindID, std::move(fn));
      }
    }
    bound.Close();
  });
  return b;
}

Binding Bus::PersistentBind(UnsafeEventID event, CallerID caller, UnsafeBindable fn) {
  // Held across the bind so that a concurrent Reset either re-binds this entry or sees
  // the bind made under its new count, never both.
  std::scoped_lock lock(persistentMu_);
  persistentBindings_.push_back({event, caller, fn});
  return UnsafeBind(event, caller, std::move(fn));
}

void Bus::ClearPersistentBindings() {
  std::scoped_lock lock(persistentMu_);
  persistentBindings_.clear();
}

task::Signal Bus::Unbind(const Binding& binding) {
  task::Signal done;
  Spawn([this, binding, done] {
    {
      std::scoped_lock lock(mutex_);
      if (binding.busResetCount == resetCount_.load(std::memory_order_relaxed)) {
        auto ev = bindingMap_.find(binding.EventID);
        if (ev != bindingMap_.end()) {
          auto list = ev->second.find(binding.CallerID);
          if (list != ev->second.end()) {
            list->second.erase(binding.BindID);
            if (list->second.empty()) ev->second.erase(list);
          }
          if (ev->second.empty()) bindingMap_.erase(ev);
        }
      }
    }
    done.Close();
  });
  return done;
}

task::Signal Bus::UnbindAllFrom(CallerID caller) {
  task::Signal done;
  Spawn([this, caller, done] {
    {
      std::scoped_lock lock(mutex_);
      for (auto it = bindingMap_.begin(); it != bindingMap_.end();) {
        it->second.erase(caller);
        it = it->second.empty() ? bindingMap_.erase(it) : std::next(it);
      }
    }
    done.Close();
  });
  return done;
}

// One delivery to one caller's binding list: every handler runs as a task of its own.
// Tasks claim handlers in turn, and whoever claims one while more are left makes sure a
// helper task is queued for the rest before running it. So a slow or blocking handler
// never holds up the others, while quick handlers mostly run on the delivering task
// without waking a worker per handler.
struct Bus::Delivery {
  Bus* bus;
  UnsafeEventID event;
  CallerID caller;
  const std::any* payload;
  std::vector<std::pair<int64_t, const UnsafeBindable*>> handlers;
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::atomic<bool> helperQueued{false};
  task::Signal done;
  // Unbinds that handlers asked for by their responses; the trigger's signal waits for them.
  std::mutex mu;
  std::vector<task::Signal> unbinds;

  static void Work(const std::shared_ptr<Delivery>& d) {
    const size_t n = d->handlers.size();
    for (;;) {
      size_t i = d->next.fetch_add(1, std::memory_order_acq_rel);
      if (i >= n) return;
      if (i + 1 < n && !d->helperQueued.exchange(true, std::memory_order_acq_rel)) {
        d->bus->Spawn([d] {
          d->helperQueued.store(false, std::memory_order_release);
          Work(d);
        });
      }
      d->bus->RunHandler(*d, d->handlers[i].first, *d->handlers[i].second);
      if (d->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == n) d->done.Close();
    }
  }
};

void Bus::RunHandler(Delivery& d, int64_t bindID, const UnsafeBindable& fn) {
  if (d.caller != 0) {
    CallerMap* callers = GetCallerMap();
    if (callers == nullptr || !callers->HasEntity(d.caller)) return;  // the caller is gone
  }
  Response r = fn(d.caller, *this, *d.payload);
  task::Signal unbound;
  switch (r) {
    case ResponseUnbindBinding:
      unbound =
          Unbind(Binding{this, d.event, d.caller, bindID, resetCount_.load(std::memory_order_acquire), {}});
      break;
    case ResponseUnbindCaller:
      unbound = UnbindAllFrom(d.caller);
      break;
    default:
      return;  // any other value keeps the binding
  }
  std::scoped_lock lock(d.mu);
  d.unbinds.push_back(unbound);
}

void Bus::Deliver(UnsafeEventID event, CallerID caller, const BindingList& list, const std::any& payload,
                  std::vector<task::Signal>& unbinds) {
  if (list.empty()) return;
  auto d = std::make_shared<Delivery>();
  d->bus = this;
  d->event = event;
  d->caller = caller;
  d->payload = &payload;
  d->handlers.reserve(list.size());
  for (const auto& [bindID, fn] : list) d->handlers.emplace_back(bindID, &fn);
  // A helper that starts after every handler is claimed leaves without touching the
  // list, and every claimed handler finishes before this returns, under the read lock.
  Delivery::Work(d);
  d->done.Wait();
  std::scoped_lock lock(d->mu);
  for (auto& s : d->unbinds) unbinds.push_back(std::move(s));
}

task::Signal Bus::Trigger(UnsafeEventID event, std::any payload) {
  task::Signal done;
  Spawn([this, event, payload = std::move(payload), done] {
    std::vector<task::Signal> unbinds;
    {
      std::shared_lock lock(mutex_);
      auto ev = bindingMap_.find(event);
      if (ev != bindingMap_.end()) {
        for (const auto& [caller, list] : ev->second) Deliver(event, caller, list, payload, unbinds);
      }
    }
    // The unbinds run once the read lock is gone; waiting for them here means a handler
    // that unbound itself is gone by the time the trigger reports done.
    for (auto& s : unbinds) s.Wait();
    done.Close();
  });
  return done;
}

task::Signal Bus::TriggerForCaller(CallerID caller, UnsafeEventID event, std::any payload) {
  if (caller == 0) return Trigger(event, std::move(payload));
  task::Signal done;
  Spawn([this, caller, event, payload = std::move(payload), done] {
    std::vector<task::Signal> unbinds;
    {
      std::shared_lock lock(mutex_);
      auto ev = bindingMap_.find(event);
      if (ev != bindingMap_.end()) {
        auto list = ev->second.find(caller);
        if (list != ev->second.end()) Deliver(event, caller, list->second, payload, unbinds);
      }
    }
    for (auto& s : unbinds) s.Wait();
    done.Close();
  });
  return done;
}

void Bus::Reset() {
  std::vector<Binding> kept;
  {
    std::scoped_lock lock(mutex_, persistentMu_);
    resetCount_.fetch_add(1, std::memory_order_acq_rel);
    bindingMap_.clear();
    for (const PersistentBinding& p : persistentBindings_)
      kept.push_back(UnsafeBind(p.eventID, p.callerID, p.fn));
  }
  for (const Binding& b : kept) b.Bound.Wait();
}

}  // namespace grevel::event
