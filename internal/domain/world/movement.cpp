// Units walking: one step of an order along its path, one step toward a point, arriving in a
// crowd, group slots, pushing overlapping units apart and keeping them off blocked terrain.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// The search radius in crowded() must cover the widest gap that method can compute, or a touching
// neighbour would go unnoticed.
constexpr double kCrowdRadius = 120;
constexpr double kWaypointReach = 8;
constexpr double kSepCell = 64;
constexpr int kSepPasses = 2;
constexpr int kOffTerrainRings = 24;

// The drawn width of a 64-wide footprint stands for the widest possible partner when relax()
// decides how many cells to search.
const double maxDrawnWidth = unit::DrawnWidth(64);

pathfinding::Point cellCentre(const pathfinding::Point& p, double& x, double& y) {
  std::tie(x, y) = pathfinding::FromGrid(p.X, p.Y);
  return p;
}

// The limits are applied before the cast because converting an out-of-range double to int is
// undefined. The negated comparison also sends NaN to the lower limit. Flooring puts -1 in cell
// -1, where truncation would give 0.
int floorCell(double v) {
  const double f = std::floor(v / kSepCell);
  if (!(f > -(1 << 30))) return -(1 << 30);
  if (f > (1 << 30)) return 1 << 30;
  return static_cast<int>(f);
}

}  // namespace

double ArrivalSlack(const unit::Unit& u) { return 0.4 * unit::DrawnWidth(u.Width); }

// Null entries and workers are skipped, so an empty or all-worker group gets 28. The width takes
// over once it exceeds 30: a widest unit drawn 40 wide gives 0.8 * 40 + 4 = 36.
double FormationSpacing(const std::vector<const unit::Unit*>& units) {
  double w = 0;
  for (const unit::Unit* u : units) {
    if (u != nullptr && !unit::IsWorker(u->Type)) w = std::max(w, unit::DrawnWidth(u->Width));
  }
  return std::max(28.0, 0.8 * w + 4);
}

// Callers search again once TickNum reaches the stored value, so with a delay of 20 a failure on
// tick 1 blocks searches through tick 20.
void World::backOff(uint64_t id) { pathRetry[id] = TickNum + kPathRetrySteps; }

// Only living non-workers of the same owner count, and fliers crowd only fliers. Two units each
// drawn 40 wide crowd when their centres are closer than 2 + 0.4 * 80 = 34.
bool World::crowded(const unit::Unit& u) {
  const auto [cx, cy] = u.Center();
  const double mine = unit::DrawnWidth(u.Width);
  bool hit = false;
  targetsIndex().forEachUnitWithin(
      [&](const unit::Unit& o) {
        if (o.ID == u.ID || !o.Alive || o.OwnerID != u.OwnerID || unit::IsWorker(o.Type) ||
            o.Flying != u.Flying) {
          return true;
        }
        const auto [ox, oy] = o.Center();
        const double gap = 2 + 0.4 * (mine + unit::DrawnWidth(o.Width));
        if (std::hypot(ox - cx, oy - cy) < gap) {
          hit = true;
          return false;
        }
        return true;
      },
      cx, cy, kCrowdRadius);
  return hit;
}

// Works on a copy of the order: the shortened or new path is in out.order, and the caller must
// pass that back next step to keep it. done means the order has ended; going turns false when no
// route is available.
World::Advance World::advanceOrder(unit::Unit& u, const command::Command& order, double dt) {
  Advance out{order, false, true};
  // Tested before any Move, so a unit already on the spot is not marked as moved.
  if (u.X == order.TargetX && u.Y == order.TargetY) {
    out.done = true;
    return out;
  }
  if (!unit::IsWorker(u.Type) && std::hypot(order.TargetX - u.X, order.TargetY - u.Y) < ArrivalSlack(u) &&
      crowded(u)) {
    out.done = true;
    return out;
  }
  const double step = u.Speed * dt;
  auto straight = [&] {
    const command::StepResult r = command::MoveToward(u.X, u.Y, order.TargetX, order.TargetY, step);
    u.Move(r.X, r.Y);
    out.done = r.Arrived;
  };
  if (u.Flying) {
    straight();
    return out;
  }
  // Orders and unit positions are top-left corners, while lines and paths run between centres.
  // Half the size is added to the target here and taken off the waypoint again below.
  const double hw = u.Width / 2, hh = u.Height / 2;
  auto [cx, cy] = u.Center();
  const double tx = order.TargetX + hw, ty = order.TargetY + hh;
  if (openLine(cx, cy, tx, ty)) {
    out.order.Path.clear();
    straight();
    return out;
  }
  std::vector<pathfinding::Point>& path = out.order.Path;
  double px = 0, py = 0;
  if (!path.empty()) {
    cellCentre(path.front(), px, py);
    if (!openLine(cx, cy, px, py)) path.clear();  // something now stands in the way
  }
  if (path.empty()) {
    // The back-off holds back only the search; a clear line or a usable stored path has already
    // been tried above.
    const auto retry = pathRetry.find(u.ID);
    if (retry != pathRetry.end() && TickNum < retry->second) {
      out.going = false;
      return out;
    }
    path = pathTo(cx, cy, tx, ty);
    if (path.empty()) {
      backOff(u.ID);
      out.going = false;
      return out;
    }
    pathRetry.erase(u.ID);
  }
  // Straighten the path as far as the unit can see.
  while (path.size() >= 2) {
    double nx = 0, ny = 0;
    cellCentre(path[1], nx, ny);
    if (!openLine(cx, cy, nx, ny)) break;
    path.erase(path.begin());
  }
  // The path cannot be empty here: a failed search has returned, and the loop above leaves at
  // least one waypoint.
  cellCentre(path.front(), px, py);
  const command::StepResult r = command::MoveToward(u.X, u.Y, px - hw, py - hh, step);
  u.Move(r.X, r.Y);
  std::tie(cx, cy) = u.Center();
  if (std::hypot(cx - px, cy - py) < kWaypointReach) {
    path.erase(path.begin());
    if (path.empty()) {
      // If the goal cell is open the order stays unfinished, and the next call walks straight or
      // searches again.
      const pathfinding::Point goal = pathfinding::ToGrid(tx, ty);
      // A target inside a blocked cell can never be reached: the end of the path is the end.
      out.done = Grid.IsCollidable(goal.X, goal.Y);
      return out;
    }
  }
  return out;
}

// Walks without an order, so the route is kept in routes under the unit's ID. Returns true only
// when a straight step reaches the point; following a route, waiting and a failed search all
// return false.
bool World::stepToward(unit::Unit& u, double x, double y, double dt) {
  const double hw = u.Width / 2, hh = u.Height / 2;
  const double tx = x + hw, ty = y + hh;
  const auto [cx, cy] = u.Center();
  const double step = u.Speed * dt;
  if (u.Flying) {
    if (routes) routes->erase(u.ID);
    const command::StepResult r = command::MoveToward(u.X, u.Y, x, y, step);
    u.Move(r.X, r.Y);
    return r.Arrived;
  }
  const std::function<bool(int, int)> test = solidFor(cx, cy, tx, ty);
  if (lineOpen(test, cx, cy, tx, ty)) {
    if (routes) routes->erase(u.ID);
    const command::StepResult r = command::MoveToward(u.X, u.Y, x, y, step);
    u.Move(r.X, r.Y);
    return r.Arrived;
  }
  if (!routes) routes.emplace();
  const pathfinding::Point goal = pathfinding::ToGrid(tx, ty);
  route rt;
  // A stored route is matched by goal cell, so a target moving within one cell causes no new
  // search.
  if (const auto it = routes->find(u.ID);
      it != routes->end() && it->second.goal == goal && !it->second.path.empty()) {
    rt = std::move(it->second);
  } else {
    const auto retry = pathRetry.find(u.ID);
    if (retry != pathRetry.end() && TickNum < retry->second) return false;
    std::vector<pathfinding::Point> path = pathTo(cx, cy, tx, ty);
    if (path.empty()) {
      backOff(u.ID);
      return false;
    }
    rt = route{goal, std::move(path)};
  }
  while (rt.path.size() >= 2) {
    double nx = 0, ny = 0;
    cellCentre(rt.path[1], nx, ny);
    if (!lineOpen(test, cx, cy, nx, ny)) break;
    rt.path.erase(rt.path.begin());
  }
  double px = 0, py = 0;
  cellCentre(rt.path.front(), px, py);
  const command::StepResult r = command::MoveToward(u.X, u.Y, px - hw, py - hh, step);
  u.Move(r.X, r.Y);
  // A route emptied here is still stored; the lookup above treats it as absent next time.
  if (r.Arrived) rt.path.erase(rt.path.begin());
  (*routes)[u.ID] = std::move(rt);
  return false;
}

// Sorts living ground units into cells for relax(). units, drawn and worker are parallel arrays,
// and the cells hold indexes into them, so all must be refilled together.
void World::separateUnits() {
  if (!separation) separation.emplace();
  separator& s = *separation;
  const int w = WorldW / static_cast<int>(kSepCell) + 1;
  const int h = WorldH / static_cast<int>(kSepCell) + 1;
  if (w != s.cellsW || h != s.cellsH) {
    s.cellsW = w;
    s.cellsH = h;
    s.cells.assign(static_cast<size_t>(w) * static_cast<size_t>(h), {});
    s.used.clear();
  }
  // Clearing only the buckets listed in used avoids sweeping the whole grid each step.
  for (const int b : s.used) s.cells[static_cast<size_t>(b)].clear();
  s.used.clear();
  s.units.clear();
  s.drawn.clear();
  s.worker.clear();
  for (auto& [id, u] : Units) {
    if (!u.Alive || u.Flying) continue;
    const int k = static_cast<int>(s.units.size());
    s.units.push_back(&u);
    s.drawn.push_back(unit::DrawnWidth(u.Width));
    s.worker.push_back(unit::IsWorker(u.Type) ? 1 : 0);
    // Clamping keeps a unit outside the map in a border bucket instead of indexing out of range.
    const int col = std::clamp(floorCell(u.X), 0, s.cellsW - 1);
    const int row = std::clamp(floorCell(u.Y), 0, s.cellsH - 1);
    auto& list = s.cells[static_cast<size_t>(s.bucketIndex(col, row))];
    if (list.empty()) s.used.push_back(s.bucketIndex(col, row));
    list.push_back(k);
  }
  for (int pass = 0; pass < kSepPasses; ++pass) relax(s);
}

// Pushes take effect at once, so later pairs see the moved positions and the result depends on the
// order of units.
void World::relax(separator& s) {
  const int n = static_cast<int>(s.units.size());
  for (int i = 0; i < n; ++i) {
    unit::Unit& a = *s.units[static_cast<size_t>(i)];
    const double di = s.drawn[static_cast<size_t>(i)];
    const bool aWorker = s.worker[static_cast<size_t>(i)] != 0;
    const int reach = (maxDrawnWidth + di) * 0.4 > kSepCell ? 2 : 1;
    const int col = floorCell(a.X);
    const int row = floorCell(a.Y);
    double ax = a.X + a.Width / 2, ay = a.Y + a.Height / 2;
    for (int r = row - reach; r <= row + reach; ++r) {
      if (r < 0 || r >= s.cellsH) continue;
      for (int c = col - reach; c <= col + reach; ++c) {
        if (c < 0 || c >= s.cellsW) continue;
        for (const int j : s.cells[static_cast<size_t>(s.bucketIndex(c, r))]) {
          // Handles each pair once, from its lower index, and skips the unit itself.
          if (j <= i) continue;
          unit::Unit& b = *s.units[static_cast<size_t>(j)];
          const double dj = s.drawn[static_cast<size_t>(j)];
          // Footprints set the least distance. With footprints of 20 and drawn widths of 40,
          // enemies need max(20, 22) = 22, friendly fighters 32, and a friendly pair with a worker
          // 20.
          double o = (a.Width + b.Width) / 2;
          if (a.OwnerID != b.OwnerID) {
            o = std::max(o, 0.275 * (di + dj));
          } else if (!aWorker && s.worker[static_cast<size_t>(j)] == 0) {
            o = std::max(o, 0.4 * (di + dj));
          }
          const double dx = ax - (b.X + b.Width / 2), dy = ay - (b.Y + b.Height / 2);
          const double d2 = dx * dx + dy * dy;
          // The zero test also prevents a division by zero below.
          if (d2 <= 0 || d2 >= o * o) continue;  // units on one spot stay together
          const double d = std::sqrt(d2);
          // Each unit takes half the overlap. For o = 20 and an offset of (-6, -8), d is 10 and
          // push is 5: a moves by (-3, -4), b by (3, 4).
          const double push = (o - d) / 2;
          const double ux = dx / d * push, uy = dy / d * push;
          a.Move(a.X + ux, a.Y + uy);
          b.Move(b.X - ux, b.Y - uy);
          ax = a.X + a.Width / 2;
          ay = a.Y + a.Height / 2;
        }
      }
    }
  }
}

// start holds top-left positions from before the step. Only units whose centre is now blocked are
// moved.
void World::keepOffTerrain(const std::unordered_map<uint64_t, Vec2>& start) {
  auto freeAt = [this](double x, double y) {
    if (!(x >= 0) || !(y >= 0)) return false;
    const pathfinding::Point p = pathfinding::ToGrid(x, y);
    return !Grid.IsCollidable(p.X, p.Y);
  };
  for (auto& [id, u] : Units) {
    if (!u.Alive || u.Flying) continue;
    const double hw = u.Width / 2, hh = u.Height / 2;
    if (freeAt(u.X + hw, u.Y + hh)) continue;
    const auto s = start.find(id);
    if (s != start.end() && freeAt(s->second[0] + hw, s->second[1] + hh)) {
      const double sx = s->second[0], sy = s->second[1];
      // The horizontal slide is tried first and wins if both are free. With column 20 blocked, a
      // 20-wide unit pushed from (300, 200) to (316, 210) fails it and ends at (300, 210).
      if (freeAt(u.X + hw, sy + hh)) {
        u.Move(u.X, sy);  // keep the horizontal part of the step
      } else if (freeAt(sx + hw, u.Y + hh)) {
        u.Move(sx, u.Y);  // keep the vertical part
      } else {
        u.Move(sx, sy);
      }
      continue;
    }
    const pathfinding::Point c = pathfinding::ToGrid(u.X + hw, u.Y + hh);
    // Reached without a usable start position. If no open cell lies within the ring limit, the
    // unit stays where it is.
    if (const auto cell = nearestOpenCell(Grid, c.X, c.Y, kOffTerrainRings)) {
      const auto [px, py] = pathfinding::FromGrid(cell->X, cell->Y);
      u.Move(px - hw, py - hh);
    }
  }
}

}  // namespace corv::world
