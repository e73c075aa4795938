// Objects that live as long as the process: the one rule for every cache, table and shared
// object that a task of the engine's pool can reach.
//
// The rule: such an object is made on first use and never destroyed. The pool's tasks do not
// end with main: a sound still playing, a sprite sheet decoded ahead, a painter's row band may
// run while the program exits and its static objects are destroyed one by one. A map, lock or
// picture destroyed under such a task ends the game with a crash at its exit. So a
// function-local static holds a reference to an object made by Lasting, and the operating system
// takes the memory back when the process ends (leak checkers see it as still reachable through
// the static):
//
//   std::map<Key, Value>& cache() {
//     static auto& m = base::Lasting<std::map<Key, Value>>();
//     return m;
//   }
//
// A namespace-scope object with a destructor is destroyed at exit the same way, so no such
// cache or table lives there. Objects without a destructor (plain arrays, string views,
// numbers) need nothing.
#pragma once

#include <utility>

namespace base {

// A new T made from args that is never destroyed. Call it only to initialise a static reference:
// each call makes another object.
template <class T, class... Args>
T& Lasting(Args&&... args) {
  return *new T(std::forward<Args>(args)...);
}

}  // namespace base
