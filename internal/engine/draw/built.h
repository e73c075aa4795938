// A record of the process-wide tables, caches and shared pictures as they are made, in the order
// they were made. Each one notes itself from its one-time construction, so the record shows what
// the start-up built, in which order, and that nothing was built twice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/lasting.h"

namespace corv::draw {

// Appends what to the record. Safe from any thread.
void noteBuilt(std::string_view what);

// The record so far, oldest first.
std::vector<std::string> builtSoFar();

// A T made with its default constructor after noting what, and never destroyed (base::Lasting):
// for a function-local static, `static auto& cache = draw::built<std::map<K, V>>("...");`.
template <class T>
T& built(std::string_view what) {
  noteBuilt(what);
  return base::Lasting<T>();
}

}  // namespace corv::draw
