/*
 * Counts a group's unfinished tasks under a mutex; the last to finish wakes the waiters.
 */
#include "grevel/task/group.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "grevel/task/pool.h"

namespace grevel::task {

struct Group::State {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  std::optional<base::Error> first;
};

Group::Group() : state_(std::make_shared<State>()) {}

Group::~Group() { (void)Wait(); }

void Group::Go(std::function<base::Result<void>()> fn) {
  {
    std::scoped_lock lock(state_->mu);
    // Counted before posting, so a Wait right after Go cannot see zero too early.
    ++state_->running;
  }
  // The task shares ownership of the state: the group may be gone while the last task is still
  // unlocking the mutex.
  task::Go([s = state_, fn = std::move(fn)] {
    base::Result<void> r = fn();
    std::scoped_lock lock(s->mu);
    // First to finish, not first started; later Waits return it again.
    if (!r.ok() && !s->first) s->first = r.error();
    if (--s->running == 0) s->cv.notify_all();
  });
}

base::Result<void> Group::Wait() {
  std::unique_lock lock(state_->mu);
  if (state_->running > 0) {
    BlockingScope blocking;
    state_->cv.wait(lock, [&] { return state_->running == 0; });
  }
  if (state_->first) return *state_->first;
  return base::Ok();
}

}  // namespace grevel::task
