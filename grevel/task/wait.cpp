/*
 * Merges several signals into one local signal and waits on that with a time limit.
 */
#include "grevel/task/wait.h"

#include <vector>

namespace grevel::task {

bool WaitAny(std::initializer_list<Signal> signals, Duration d) {
  Signal any;
  std::vector<Subscription> subs;
  for (const auto& s : signals) subs.push_back(s.OnClose([any] { any.Close(); }));
  return any.WaitFor(d);
}

}  // namespace grevel::task
