#include "grevel/task/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "grevel/task/pool.h"

namespace grevel::task {

// Both errors are never destroyed: the deadline timer's thread and the pool's tasks may still end
// contexts while the program exits, and a copy of a destroyed error reads freed memory.
const base::Error& Canceled() {
  static const base::Error* err = new base::Error("context canceled");
  return *err;
}

const base::Error& DeadlineExceeded() {
  static const base::Error* err = new base::Error("context deadline exceeded");
  return *err;
}

namespace {

// One thread for every deadline of the process: it sleeps until the earliest one and runs
// its action. Actions must be short (they only cancel contexts).
class Timers {
 public:
  static Timers& Get() {
    static Timers* t = new Timers();  // lives for the whole process, like its thread
    return *t;
  }

  uint64_t Add(TimePoint at, std::function<void()> fn) {
    std::scoped_lock lock(mu_);
    uint64_t id = ++nextID_;
    entries_.emplace(std::make_pair(at, id), std::move(fn));
    if (!running_) {
      running_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    cv_.notify_one();
    return id;
  }

  void Remove(TimePoint at, uint64_t id) {
    std::scoped_lock lock(mu_);
    entries_.erase(std::make_pair(at, id));
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = entries_.begin();
      // wait_until reads its deadline again after waking, and Remove may erase this entry
      // while the lock is released: wait on a copy, never on a reference into the map.
      const TimePoint when = it->first.first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::function<void()> fn = std::move(it->second);
      entries_.erase(it);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<TimePoint, uint64_t>, std::function<void()>> entries_;
  uint64_t nextID_ = 0;
  bool running_ = false;
};

}  // namespace

struct Context::State {
  Signal done;
  std::optional<TimePoint> deadline;
  std::mutex mu;
  std::optional<base::Error> err;
  Subscription parentSub;
  uint64_t timerID = 0;

  void Finish(const base::Error& why) {
    {
      std::scoped_lock lock(mu);
      if (err) return;
      err = why;
    }
    done.Close();
  }

  ~State() {
    if (timerID != 0) Timers::Get().Remove(*deadline, timerID);
  }
};

Context Context::Background() {
  // Never destroyed, like the errors above: tasks still running at exit derive contexts from it.
  static const Context* bg = new Context(std::make_shared<State>());
  return *bg;
}

Signal Context::Done() const { return state_->done; }

base::Result<void> Context::Err() const {
  std::scoped_lock lock(state_->mu);
  if (state_->err) return *state_->err;
  return base::Ok();
}

std::optional<TimePoint> Context::Deadline() const { return state_->deadline; }

std::pair<Context, CancelFunc> WithDeadlineImpl(const Context& parent, std::optional<TimePoint> deadline) {
  auto s = std::make_shared<Context::State>();
  std::optional<TimePoint> parentDeadline = parent.Deadline();
  if (parentDeadline && (!deadline || *parentDeadline < *deadline)) deadline = parentDeadline;
  s->deadline = deadline;

  std::weak_ptr<Context::State> weak = s;
  Context p = parent;
  s->parentSub = parent.Done().OnClose([weak, p] {
    if (auto child = weak.lock()) {
      base::Result<void> why = p.Err();
      child->Finish(why.ok() ? Canceled() : why.error());
    }
  });
  if (deadline && *deadline != TimePoint::max() && !s->done.IsClosed()) {
    if (Clock::now() >= *deadline) {
      s->Finish(DeadlineExceeded());
    } else {
      s->timerID = Timers::Get().Add(*deadline, [weak] {
        if (auto child = weak.lock()) child->Finish(DeadlineExceeded());
      });
    }
  }
  CancelFunc cancel = [s] {
    s->Finish(Canceled());
    std::scoped_lock lock(s->mu);
    s->parentSub.Reset();
    if (s->timerID != 0) {
      Timers::Get().Remove(*s->deadline, s->timerID);
      s->timerID = 0;
    }
  };
  return {Context(s), cancel};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return WithDeadlineImpl(parent, std::nullopt);
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint t) {
  return WithDeadlineImpl(parent, t);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration d) {
  return WithDeadlineImpl(parent, SaturatingAdd(Clock::now(), d));
}

}  // namespace grevel::task
