#include "internal/engine/terrainart/rows.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace corv::terrainart {
namespace {

std::atomic<int> workerCap{0};

// The processors this process may run on (its affinity mask), at least 1.
int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs the bands. Serial for now; the bands are already cut exactly as a parallel run cuts them.
void runBands(int n, int workers, const std::function<void(int, int)>& fn) {
  int band = (n + workers - 1) / workers;
  for (int i = 0; i < workers; ++i) {
    int y0 = band * i;
    int y1 = std::min(n, band * (i + 1));
    if (y0 < y1) fn(y0, y1);
  }
}

}  // namespace

void setRowWorkers(int workers) { workerCap.store(std::max(0, workers)); }

int rowWorkers() {
  int cap = workerCap.load();
  return cap > 0 ? cap : processors();
}

void forEachRow(int n, const std::function<void(int, int)>& fn) {
  if (n <= 0) return;
  int workers = std::max(1, std::min(rowWorkers(), n));
  runBands(n, workers, fn);
}

}  // namespace corv::terrainart
