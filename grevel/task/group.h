// A group of tasks that the starter waits for as a whole, keeping the first error.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"

namespace grevel::task {

class Group {
 public:
  Group();
  // Waits for the group's tasks, so none outlives the group.
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Runs fn on the shared pool as a member of the group.
  void Go(std::function<base::Result<void>()> fn);

  // Waits until every task started so far has returned; gives the first error any of
  // them returned, or success.
  base::Result<void> Wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace grevel::task
