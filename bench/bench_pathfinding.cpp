// Path searches run inside the simulation step for many units at once; these keep them cheap on
// the largest map (6400 world units, 401 × 401 cells) and on a cluttered mid-size one.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/random.h"
#include "bench/baseline.h"

#include "internal/domain/pathfinding/astar.h"
#include "internal/domain/pathfinding/flow_field.h"
#include "internal/domain/pathfinding/grid.h"

namespace pf = corv::pathfinding;

namespace {

constexpr int kLarge = 6400 / 16 + 1;  // 401

// A cell coordinate below n from the benchmarks' seeded stream: the same maps and queries on every
// run. The plain remainder is what the recorded runs drew.
int Below(base::Random& rng, int n) { return static_cast<int>(rng.Next() % static_cast<uint64_t>(n)); }

double Centre(int cell) { return pf::kCellSize * cell + 8; }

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
pf::Grid BlobGrid(base::Random& rng) {
  constexpr int n = 256;
  pf::Grid g = pf::NewGrid(n, n);
  int blocked = 0;
  while (blocked < n * n / 4) {
    const int cx = Below(rng, n);
    const int cy = Below(rng, n);
    const int r = 1 + Below(rng, 6);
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
  base::Random rng = base::Random::Benchmarks(20261214);
  pf::Grid g = BlobGrid(rng);
  struct Query {
    double fx, fy, tx, ty;
  };
  std::vector<Query> queries;
  while (queries.size() < 512) {
    const int fx = Below(rng, 256), fy = Below(rng, 256), tx = Below(rng, 256), ty = Below(rng, 256);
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
