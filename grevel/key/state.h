// The set of keys that are down. The input loop writes it; any task may ask it.
#pragma once

#include <unordered_map>
#include <vector>

#include "grevel/key/events.h"
#include "grevel/task/rwlock.h"

namespace grevel::key {

class State {
 public:
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void SetDown(Code code);
  // Forgets the key; a key that was not down is left as it is.
  void SetUp(Code code);
  // Whether the key is down; a key never pressed is not.
  bool IsDown(Code code) const;
  // The keys that are down, in no particular order.
  std::vector<Code> Down() const;

 private:
  std::unordered_map<Code, bool> state_;
  mutable task::RWLock stateLock_;
};

}  // namespace grevel::key
