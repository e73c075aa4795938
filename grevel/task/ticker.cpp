#include "grevel/task/ticker.h"

#include <condition_variable>

#include "grevel/task/pool.h"

namespace grevel::task {
namespace {

class SteadyTime : public TimeSource {
 public:
  TimePoint Now() const override { return Clock::now(); }
  bool SleepUntil(TimePoint t, const Signal& wake) const override { return !wake.WaitUntil(t); }
};

}  // namespace

const TimeSource& SystemTime() {
  // Never destroyed: tasks of the pool (a sound still playing, say) may read the clock while the
  // program exits, and a destroyed clock's call ends the program with "pure virtual method called".
  static const SteadyTime* t = new SteadyTime;
  return *t;
}

struct ManualTime::State {
  mutable std::mutex mu;
  std::condition_variable cv;
  TimePoint now;
  int sleepers = 0;
};

ManualTime::ManualTime(TimePoint start) : state_(std::make_shared<State>()) { state_->now = start; }

TimePoint ManualTime::Now() const {
  std::scoped_lock lock(state_->mu);
  return state_->now;
}

bool ManualTime::SleepUntil(TimePoint t, const Signal& wake) const {
  auto s = state_;
  Subscription sub = wake.OnClose([s] {
    std::scoped_lock lock(s->mu);
    s->cv.notify_all();
  });
  BlockingScope blocking;
  std::unique_lock lock(s->mu);
  ++s->sleepers;
  s->cv.notify_all();
  s->cv.wait(lock, [&] { return s->now >= t || wake.IsClosed(); });
  --s->sleepers;
  return s->now >= t;
}

void ManualTime::Advance(Duration d) {
  std::scoped_lock lock(state_->mu);
  state_->now += d;
  state_->cv.notify_all();
}

int ManualTime::Sleepers() const {
  std::scoped_lock lock(state_->mu);
  return state_->sleepers;
}

Ticker::Ticker(Duration period, const TimeSource& time) : time_(time) { RestartLocked(period); }

void Ticker::RestartLocked(Duration period) {
  period_ = period;
  next_ = period.count() > 0 ? SaturatingAdd(time_.Now(), period) : TimePoint::max();
}

std::optional<TimePoint> Ticker::Next(const Signal& stop) {
  for (;;) {
    if (stop.IsClosed()) return std::nullopt;
    TimePoint due;
    Signal changed;
    {
      std::scoped_lock lock(mu_);
      due = stopped_ ? TimePoint::max() : next_;
      changed = changed_;
    }
    TimePoint now = time_.Now();
    if (due != TimePoint::max() && now >= due) {
      std::scoped_lock lock(mu_);
      if (stopped_ || next_ != due) continue;  // rescheduled meanwhile
      // Skip the grid points that are already past: they are the dropped ticks.
      auto missed = (now - due) / period_;
      next_ = SaturatingAdd(due, period_ * (missed + 1));
      return due;
    }
    // Wake on whichever comes first: the due time, the stop signal, or a new schedule.
    Signal wake;
    Subscription a = stop.OnClose([wake] { wake.Close(); });
    Subscription b = changed.OnClose([wake] { wake.Close(); });
    time_.SleepUntil(due, wake);
  }
}

void Ticker::Reset(Duration period) {
  Signal old;
  {
    std::scoped_lock lock(mu_);
    RestartLocked(period);
    stopped_ = false;
    old = changed_;
    changed_ = Signal();
  }
  old.Close();
}

void Ticker::Stop() {
  Signal old;
  {
    std::scoped_lock lock(mu_);
    stopped_ = true;
    old = changed_;
    changed_ = Signal();
  }
  old.Close();
}

}  // namespace grevel::task
