// Contexts: stop tokens for long-running tasks, optionally with a deadline. A context is
// done when it is cancelled, when its deadline passes, or when its parent is done; a
// task checks Done() or waits on it and ends when it closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/result.h"
#include "grevel/task/signal.h"

namespace grevel::task {

// The errors a done context reports.
const base::Error& Canceled();          // "context canceled"
const base::Error& DeadlineExceeded();  // "context deadline exceeded"

using CancelFunc = std::function<void()>;

class Context {
 public:
  // A context that is never done.
  static Context Background();

  // Closed once the context is done.
  Signal Done() const;
  // Success while the context is not done; afterwards Canceled or DeadlineExceeded.
  base::Result<void> Err() const;
  std::optional<TimePoint> Deadline() const;

  struct State;

 private:
  friend std::pair<Context, CancelFunc> WithDeadlineImpl(const Context&, std::optional<TimePoint>);
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// A child of parent that is also done when cancel is called. Cancelling twice is harmless;
// a cancel function keeps its context alive, so call it when the work is over.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child of parent that is done at t at the latest (or at the parent's earlier deadline).
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint t);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration d);

}  // namespace grevel::task
