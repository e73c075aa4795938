// The caller map: entities register here for an ID, and handlers bound to that ID run
// only while it stays in the map. Emptying the map at a scene's end silences every
// entity-bound handler of that scene at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "grevel/event/events.h"
#include "grevel/task/rwlock.h"

namespace grevel::event {

class CallerMap {
 public:
  // Stores the caller under the next ID (the first is 1) and returns that ID. The map
  // does not own the caller and never calls it.
  CallerID Register(Caller* caller);
  bool HasEntity(CallerID id) const;
  // Empties the map; IDs issued afterwards start again at 1.
  void Clear();

 private:
  int64_t highestID_ = 0;
  mutable task::RWLock callersLock_;
  std::map<CallerID, Caller*> callers_;
};

std::unique_ptr<CallerMap> NewCallerMap();

}  // namespace grevel::event
