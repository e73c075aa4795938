#include "grevel/shell/event/deque.h"

#include <utility>

#include "grevel/task/pool.h"

namespace grevel::shell::event {

void Deque::Send(std::any event) {
  {
    std::scoped_lock lock(mu_);
    back_.push_back(std::move(event));
  }
  cond_.notify_one();
}

std::any Deque::NextEvent() {
  std::unique_lock lock(mu_);
  if (back_.empty()) {
    // The input loop waits here for as long as nothing happens; let the pool know.
    task::BlockingScope blocked;
    cond_.wait(lock, [this] { return !back_.empty(); });
  }
  std::any e = std::move(back_.front());
  back_.pop_front();
  return e;
}

}  // namespace grevel::shell::event
