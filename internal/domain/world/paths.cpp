// Straight-line passage and path requests: whether a unit can walk straight from one point to
// another, and which cells lead there when it cannot.
#include <cmath>

#include "internal/domain/pathfinding/astar.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Steps after which every cached field and every request count is dropped.
constexpr uint32_t kCacheWindow = 100;
// A* searches toward one goal cell after which the next request builds a shared field.
constexpr int kPopular = 4;
// Most goal cells the cache holds at once.
constexpr size_t kFieldLimit = 48;
// How far a blocked start or goal cell is moved to find a free one.
constexpr int kRepairRings = 12;

bool inside(const CellRange& r, int c, int row) { return c >= r.C0 && c < r.C1 && row >= r.R0 && row < r.R1; }

}  // namespace

bool World::openLine(double x0, double y0, double x1, double y1) const {
  const pathfinding::Grid& g = Grid;
  return lineOpen([&g](int c, int r) { return g.IsCollidable(c, r); }, x0, y0, x1, y1);
}

bool World::anyStructure(double x0, double y0, double x1, double y1) const {
  const pathfinding::Grid& g = Grid;
  return !lineOpen([&g](int c, int r) { return g.IsStructure(c, r); }, x0, y0, x1, y1);
}

CellRange World::footprintAt(double x, double y) const {
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive) continue;
    if (b.X <= x && x < b.X + b.Width && b.Y <= y && y < b.Y + b.Height) {
      return footprintCells(b.X, b.Y, b.Width, b.Height);
    }
  }
  return CellRange{};
}

std::function<bool(int, int)> World::solidFor(double x0, double y0, double x1, double y1) const {
  const pathfinding::Grid* g = &Grid;
  if (!anyStructure(x0, y0, x1, y1)) {
    return [g](int c, int r) { return g->IsStatic(c, r); };
  }
  const pathfinding::Point s = pathfinding::ToGrid(x0, y0);
  const CellRange from = Grid.IsCollidable(s.X, s.Y) ? footprintAt(x0, y0) : CellRange{};
  const CellRange to = footprintAt(x1, y1);
  // A unit may leave the building it stands in and enter the one it heads for; every other
  // building blocks.
  return [g, from, to](int c, int r) {
    if (g->IsStatic(c, r)) return true;
    if (!g->IsCollidable(c, r)) return false;
    return !inside(from, c, r) && !inside(to, c, r);
  };
}

std::optional<pathfinding::Point> nearestOpenCell(const pathfinding::Grid& g, int column, int row,
                                                  int maxRing) {
  for (int ring = 1; ring <= maxRing; ++ring) {
    std::optional<pathfinding::Point> best;
    long bestD = 0;
    for (int r = row - ring; r <= row + ring; ++r) {
      const bool edgeRow = r == row - ring || r == row + ring;
      for (int c = column - ring; c <= column + ring; c += edgeRow ? 1 : 2 * ring) {
        if (g.IsCollidable(c, r)) continue;
        const long dc = c - column, dr = r - row;
        const long d = dc * dc + dr * dr;
        if (!best || d < bestD) {
          best = pathfinding::Point{c, r};
          bestD = d;
        }
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::vector<pathfinding::Point> World::pathTo(double x0, double y0, double x1, double y1) {
  if (!flowFields) flowFields.emplace();
  flowCache& cache = *flowFields;
  const uint64_t v = Grid.Version();
  const bool young = static_cast<uint32_t>(TickNum - flowTick) < kCacheWindow;
  if (v != flowVersion || !young) {
    for (auto& [goal, field] : cache.fields) {
      if (field) spareFlowCosts.push_back(field->Release());
    }
    cache.fields.clear();
    flowVersion = v;
  }
  if (!young) {
    cache.requests.clear();
    flowTick = TickNum;
  }

  pathfinding::Point g = pathfinding::ToGrid(x1, y1);
  if (Grid.IsCollidable(g.X, g.Y)) {
    if (const auto free = nearestOpenCell(Grid, g.X, g.Y, kRepairRings)) {
      g = *free;
      std::tie(x1, y1) = pathfinding::FromGrid(g.X, g.Y);
    }
  }
  const pathfinding::Point s = pathfinding::ToGrid(x0, y0);
  if (Grid.IsCollidable(s.X, s.Y)) {
    if (const auto free = nearestOpenCell(Grid, s.X, s.Y, kRepairRings)) {
      std::tie(x0, y0) = pathfinding::FromGrid(free->X, free->Y);
    }
  }
  if (pathfinding::ToGrid(x0, y0) == g) return {g};

  if (const auto it = cache.fields.find(g); it != cache.fields.end())
    return pathfinding::PathFrom(it->second, x0, y0);

  const auto req = cache.requests.find(g);
  if (req != cache.requests.end() && req->second >= kPopular && cache.fields.size() < kFieldLimit) {
    std::vector<double> spare;
    const bool popped = !spareFlowCosts.empty();
    if (popped) {
      spare = std::move(spareFlowCosts.back());
      spareFlowCosts.pop_back();
    }
    std::optional<pathfinding::FlowField> field = pathfinding::BuildFlowField(Grid, spare, x1, y1);
    // A failed build leaves the list where it was; hand it back for the next one.
    if (!field && popped) spareFlowCosts.push_back(std::move(spare));
    auto& slot = cache.fields[g];
    slot = std::move(field);
    return pathfinding::PathFrom(slot, x0, y0);
  }
  cache.requests[g]++;
  return pathfinding::FindPath(Grid, x0, y0, x1, y1);
}

}  // namespace corv::world
