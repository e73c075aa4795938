// Path searches run inside the simulation step for many units at once; these keep them cheap on
// the largest map (6400 world units, 401 × 401 cells) and on a cluttered mid-size one.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench/baseline.h"

#include "internal/domain/pathfinding/astar.h"
#include "internal/domain/pathfinding/flow_field.h"
#include "internal/domain/pathfinding/grid.h"

namespace pf = corv::pathfinding;

namespace {

constexpr int kLarge = 6400 / 16 + 1;  // 401

// A small seeded generator (splitmix64): the same maps and queries on every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t s_;
};

double Centre(int cell) {
  return pf::kCellSize * cell + 8;
}

// Three concentric ring walls two cells thick around the map's centre, each open by a gap on
// two opposite sides; the gaps of neighbouring rings are turned a quarter, so a path through the
// middle has to wind, and the heuristic keeps pulling the search into the pockets.
pf::Grid RingsGrid() {
  pf::Grid g = pf::NewGrid(kLarge, kLarge);
  const double c = (kLarge - 1) / 2.0;
  const double radii[] = {60, 120, 180};
  for (int ring = 0; ring < 3; ++ring) {
    const bool gapsNorthSouth = ring % 2 == 0;
    for (int y = 0; y < kLarge; ++y) {
      for (int x = 0; x < kLarge; ++x) {
        const double dx = x - c;
        const double dy = y - c;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < radii[ring] - 1 || d >= radii[ring] + 1) continue;
        const double across = gapsNorthSouth ? std::abs(dx) : std::abs(dy);
        if (across <= 3) continue;  // the gap
        g.SetStatic(x, y);
      }
    }
  }
  return g;
}

// 256 × 256 cells with a quarter blocked in random round blobs of terrain.
pf::Grid BlobGrid(Rng& rng) {
  constexpr int n = 256;
  pf::Grid g = pf::NewGrid(n, n);
  int blocked = 0;
  while (blocked < n * n / 4) {
    const int cx = rng.Below(n);
    const int cy = rng.Below(n);
    const int r = 1 + rng.Below(6);
    for (int y = cy - r; y <= cy + r; ++y) {
      for (int x = cx - r; x <= cx + r; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r || g.IsCollidable(x, y)) continue;
        g.SetStatic(x, y);
        ++blocked;
      }
    }
  }
  return g;
}

void BM_AStarOpen401(benchmark::State& state) {
  pf::Grid g = pf::NewGrid(kLarge, kLarge);
  const double far = Centre(kLarge - 1);
  benchmark::DoNotOptimize(pf::FindPath(g, 8, 8, far, far));  // makes the pool
  size_t length = 0;
  for (auto _ : state) {
    auto path = pf::FindPath(g, 8, 8, far, far);
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["path_cells"] = static_cast<double>(length);
}
CORV_BENCHMARK(BM_AStarOpen401, scalar_ops)->Unit(benchmark::kMicrosecond);

void BM_AStarRings401(benchmark::State& state) {
  pf::Grid g = RingsGrid();
  const double far = Centre(kLarge - 1);
  benchmark::DoNotOptimize(pf::FindPath(g, 8, 8, far, far));
  size_t length = 0;
  for (auto _ : state) {
    auto path = pf::FindPath(g, 8, 8, far, far);
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  if (length == 0) state.SkipWithError("no path through the rings");
  state.counters["path_cells"] = static_cast<double>(length);
}
CORV_BENCHMARK(BM_AStarRings401, scalar_ops)->Unit(benchmark::kMillisecond);

void BM_AStarRandom256(benchmark::State& state) {
  Rng rng(20261214);
  pf::Grid g = BlobGrid(rng);
  struct Query {
    double fx, fy, tx, ty;
  };
  std::vector<Query> queries;
  while (queries.size() < 512) {
    const int fx = rng.Below(256), fy = rng.Below(256), tx = rng.Below(256), ty = rng.Below(256);
    if (g.IsCollidable(fx, fy) || g.IsCollidable(tx, ty)) continue;
    queries.push_back({Centre(fx), Centre(fy), Centre(tx), Centre(ty)});
  }
  for (const Query& q : queries) benchmark::DoNotOptimize(pf::FindPath(g, q.fx, q.fy, q.tx, q.ty));
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    auto path = pf::FindPath(g, q.fx, q.fy, q.tx, q.ty);
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["queries_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
CORV_BENCHMARK(BM_AStarRandom256, scalar_ops)->Unit(benchmark::kMicrosecond);

void BM_FlowField401(benchmark::State& state) {
  pf::Grid g = pf::NewGrid(kLarge, kLarge);
  const double far = Centre(kLarge - 1);
  std::vector<double> spare;
  for (auto _ : state) {
    auto field = pf::BuildFlowField(g, spare, far, far);
    benchmark::DoNotOptimize(field->Cost().data());
    spare = field->Release();  // the next fill reuses the cost list, as the world's cache does
  }
}
CORV_BENCHMARK(BM_FlowField401, scalar_ops)->Unit(benchmark::kMillisecond);

void BM_PathFrom401(benchmark::State& state) {
  pf::Grid g = pf::NewGrid(kLarge, kLarge);
  const double far = Centre(kLarge - 1);
  const auto field = pf::BuildFlowField(g, far, far);
  size_t length = 0;
  for (auto _ : state) {
    auto path = field->PathFrom(8, 8);
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["path_cells"] = static_cast<double>(length);
}
CORV_BENCHMARK(BM_PathFrom401, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
