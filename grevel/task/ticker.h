// Tickers for loops that run at a fixed rate (frames, drawing), over a time source that
// tests can replace.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "grevel/task/signal.h"

namespace grevel::task {

// Where a ticker reads the time and how it sleeps.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual TimePoint Now() const = 0;
  // Sleeps until Now() >= t or wake closes; true when the time was reached.
  virtual bool SleepUntil(TimePoint t, const Signal& wake) const = 0;
};

// The steady clock of the machine.
const TimeSource& SystemTime();

// A time source that only moves when told to, for tests.
class ManualTime : public TimeSource {
 public:
  explicit ManualTime(TimePoint start = TimePoint{});
  TimePoint Now() const override;
  bool SleepUntil(TimePoint t, const Signal& wake) const override;
  void Advance(Duration d);
  // How many sleepers are waiting right now (lets a test know a loop is parked).
  int Sleepers() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A ticker falls due once per period, on the grid start + k * period. A receiver that is
// late does not get a burst: it gets the oldest tick it missed (stamped with the time
// that tick fell due) and the ticks after it that are already past are dropped; the next
// tick is the first grid point after the moment the late one was taken.
class Ticker {
 public:
  // A period that is zero or negative, or too long to represent, never ticks.
  explicit Ticker(Duration period, const TimeSource& time = SystemTime());

  // Waits for the next tick and returns its stamp; nullopt once stop is closed. Safe for
  // one receiver at a time.
  std::optional<TimePoint> Next(const Signal& stop);

  // A new period; the next tick falls due one new period from now, and a tick that fell
  // due and was not taken yet is dropped.
  void Reset(Duration period);

  // No further ticks; Next then waits for its stop signal only.
  void Stop();

 private:
  void RestartLocked(Duration period);

  const TimeSource& time_;
  std::mutex mu_;
  Duration period_;
  TimePoint next_;
  bool stopped_ = false;
  Signal changed_;  // closed and replaced whenever Reset or Stop changes the schedule
};

}  // namespace grevel::task
