#include "internal/engine/terrainart/rows.h"

#include <algorithm>
#include <atomic>

#include "grevel/task/pool.h"

namespace corv::terrainart {
namespace {

std::atomic<int> workerCap{0};

}  // namespace

void setRowWorkers(int workers) { workerCap.store(std::max(0, workers)); }

int rowWorkers() {
  int cap = workerCap.load();
  return cap > 0 ? cap : std::max(1, grevel::task::Processors());
}

void forEachRow(int n, const std::function<void(int, int)>& fn) {
  if (n <= 0) return;
  // The bands run on the engine's pool; the caller paints bands too while it waits, so a
  // painter started from a background task cannot starve the pool.
  grevel::task::ParallelRows(n, std::min(rowWorkers(), n), fn);
}

}  // namespace corv::terrainart
