/*
 * Keeps one process-wide list of names behind a mutex, made on first use and never destroyed;
 * readers get a copy, so they hold no lock afterwards.
 */
#include "internal/engine/draw/built.h"

#include <mutex>

#include "base/lasting.h"

namespace corv::draw {

namespace {

struct record {
  std::mutex mu;
  std::vector<std::string> names;
};

record& theRecord() {
  static auto& r = base::Lasting<record>();
  return r;
}

}  // namespace

void noteBuilt(std::string_view what) {
  record& r = theRecord();
  std::scoped_lock lock(r.mu);
  r.names.emplace_back(what);
}

std::vector<std::string> builtSoFar() {
  record& r = theRecord();
  std::scoped_lock lock(r.mu);
  return r.names;
}

}  // namespace corv::draw
