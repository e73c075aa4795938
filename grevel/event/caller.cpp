/*
 * Issues IDs by counting up under an exclusive lock, while lookups take the lock shared, so many
 * tasks can test their IDs at the same time.
 */
#include "grevel/event/caller.h"

namespace grevel::event {

CallerID CallerMap::Register(Caller* caller) {
  std::scoped_lock lock(callersLock_);
  CallerID id = ++highestID_;
  callers_[id] = caller;
  return id;
}

bool CallerMap::HasEntity(CallerID id) const {
  std::shared_lock lock(callersLock_);
  return callers_.count(id) != 0;
}

void CallerMap::Clear() {
  std::scoped_lock lock(callersLock_);
  highestID_ = 0;
  callers_.clear();
}

std::unique_ptr<CallerMap> NewCallerMap() { return std::make_unique<CallerMap>(); }

}  // namespace grevel::event
