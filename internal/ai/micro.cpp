// Focus fire on the Hard row, the one scouting worker, and the use of unit abilities.
#include <algorithm>
#include <cmath>

#include "internal/ai/bot.h"

namespace corv::ai {

namespace {

using reachGrid = passOrder::reachGrid;

// Clamping puts a position beyond the map's edge into the border column, so the index stays inside
// the cell vector and a search box that sticks out is cut to the map.
int gridCol(const reachGrid& g, double x) {
  return std::clamp(static_cast<int>(std::floor(x / reachGrid::kCell)), 0, g.cols - 1);
}

int gridRow(const reachGrid& g, double y) {
  return std::clamp(static_cast<int>(std::floor(y / reachGrid::kCell)), 0, g.rows - 1);
}

// Sorts the seen enemies into square cells stored row by row, by index into the seen list. The two
// maxima it collects belong to the index: nearIn widens its search by them, so that a wide enemy
// whose centre is far off is still found.
void buildGrid(reachGrid& g, const std::vector<passOrder::seenUnit>& seen, int worldW, int worldH) {
  // The division drops the remainder, so one column is added for it: a cell size of 100 and a
  // width of 1050 would give 11.
  g.cols = std::max(1, worldW / static_cast<int>(reachGrid::kCell) + 1);
  g.rows = std::max(1, worldH / static_cast<int>(reachGrid::kCell) + 1);
  g.cells.assign(static_cast<size_t>(g.cols) * g.rows, {});
  g.maxHalfWidth = 0;
  g.maxDrawn = 0;
  for (size_t i = 0; i < seen.size(); i++) {
    const size_t cell = static_cast<size_t>(gridRow(g, seen[i].cy)) * g.cols + gridCol(g, seen[i].cx);
    g.cells[cell].push_back(static_cast<uint32_t>(i));
    g.maxHalfWidth = std::max(g.maxHalfWidth, seen[i].u->Width / 2);
    g.maxDrawn = std::max(g.maxDrawn, unit::DrawnWidth(seen[i].u->Width));
  }
  g.ok = true;
}

// The indices into the bucketed list of the enemies whose centre could lie within u's reach,
// ascending (in g.scratch).
const std::vector<uint32_t>& nearIn(reachGrid& g, const unit::Unit& u) {
  // Reach is the gap between bodies (centres less both half widths) up to Range, or for a short
  // Range the drawn bodies overlapping; one more unit of slack for rounding.
  const double r =
      std::max(u.Range + u.Width / 2 + g.maxHalfWidth, (unit::DrawnWidth(u.Width) + g.maxDrawn) * 0.31) + 1;
  const auto [cx, cy] = u.Center();
  // The search covers a rectangle of whole cells, so it returns more than what is in reach. The
  // caller still has to test the exact range.
  const int c0 = gridCol(g, cx - r), c1 = gridCol(g, cx + r), r0 = gridRow(g, cy - r),
            r1 = gridRow(g, cy + r);
  g.scratch.clear();
  for (int y = r0; y <= r1; y++) {
    for (int x = c0; x <= c1; x++) {
      const std::vector<uint32_t>& cell = g.cells[static_cast<size_t>(y) * g.cols + x];
      g.scratch.insert(g.scratch.end(), cell.begin(), cell.end());
    }
  }
  // Cells are read row by row, which mixes the indices. Sorting restores the seen list's order, on
  // which the tie-break in weakestInReach depends.
  std::sort(g.scratch.begin(), g.scratch.end());
  return g.scratch;
}

}  // namespace

// Builds the list once a tick and shares it among the callers. It holds pointers into the world's
// units, so a reference to it must not be kept past a step or a successful cast.
const std::vector<passOrder::seenUnit>& Bot::visibleEnemies() {
  refreshOrder();
  if (!order.seenOK || order.seenTick != World->TickNum) {
    order.seen.clear();
    for (const uint64_t id : order.units) {
      const unit::Unit* u = unitByID(id);
      if (u == nullptr || !enemy(*u) || !World->VisibleTo(PlayerID, *u)) continue;
      const auto [cx, cy] = u->Center();
      order.seen.push_back({u, cx, cy});
    }
    order.seenOK = true;
    order.seenTick = World->TickNum;
    // The grid stores positions in the old list, so it has to go with it; weakestInReach builds it
    // again when next needed.
    order.reach.ok = false;
  }
  return order.seen;
}

// An ability that worked may have added or changed units, so the seen list is dropped and rebuilt
// on the next request. A refused one leaves the cache as it was.
bool Bot::cast(uint64_t unitID, uint64_t targetID, double x, double y) {
  if (!World->UseAbility(PlayerID, unitID, targetID, x, y)) return false;
  order.seenOK = false;
  return true;
}

// Gives attack orders to units that have no live target in range. A unit with nothing in reach
// keeps the order it had, so an advance goes on.
void Bot::focusFire(const std::vector<uint64_t>& units) {
  if (visibleEnemies().empty()) return;
  for (const uint64_t id : units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr) continue;
    const command::Command* c = orderOf(id);
    if (c != nullptr && c->Type == command::CommandType::Attack) {
      const unit::Unit* t = unitByID(c->TargetID);
      // The present target is kept even when a weaker enemy comes into reach, so fire is not
      // switched from pass to pass.
      if (t != nullptr && t->Alive && u->InRange(*t)) continue;
    }
    if (const unit::Unit* e = weakestInReach(*u)) {
      command::Command a;
      a.Type = command::CommandType::Attack;
      a.TargetID = e->ID;
      give(id, a);
    }
  }
}

// With a worker at 10 hit points, then armed enemies at 80 and 50, the choice moves from the
// worker to the 80 and ends on the 50. At equal hit points the earlier one stays.
const unit::Unit* Bot::weakestInReach(const unit::Unit& u) {
  const std::vector<passOrder::seenUnit>& seen = visibleEnemies();
  if (seen.empty()) return nullptr;
  if (!order.reach.ok) buildGrid(order.reach, seen, World->WorldW, World->WorldH);
  // The candidates come in ascending ID order: the first is the best so far; a later one
  // replaces it when it is armed and the best is not, or when both are alike in that and it has
  // strictly fewer hit points.
  const unit::Unit* best = nullptr;
  bool bestArmed = false;
  for (const uint32_t i : nearIn(order.reach, u)) {
    const unit::Unit* e = seen[i].u;
    if (!u.CanTarget(*e) || !u.InRange(*e)) continue;
    // A worker counts as unarmed even if it has an attack value, so real fighters are shot first.
    const bool armed = e->Attack > 0 && !unit::IsWorker(e->Type);
    if (best == nullptr || (armed && !bestArmed) || (armed == bestArmed && e->HP < best->HP)) {
      best = e;
      bestArmed = armed;
    }
  }
  return best;
}

// Moves through three states: waiting while scoutID is 0, under way once it is set, and finished
// for good when scouted is true. A lost scout is not replaced.
void Bot::scout() {
  if (scouted) return;
  const uint32_t t = World->TickNum;
  if (scoutID != 0) {
    const unit::Unit* u = unitByID(scoutID);
    if (u == nullptr || !u->Alive) {
      scouted = true;
      return;
    }
    const auto h = enemyMain().value_or(std::pair{0.0, 0.0});
    const auto [cx, cy] = u->Center();
    const command::Command* c = orderOf(scoutID);
    // The trip ends within 300 of the headquarters, or more than 1800 ticks after scoutAt, or when
    // the move order is gone. With scoutAt at 1000, tick 2801 is the first that is too late.
    if (dist(cx, cy, h.first, h.second) < 300 || t > scoutAt + 1800 || c == nullptr ||
        c->Type != command::CommandType::Move) {
      World->Commands.erase(scoutID);
      scouted = true;
    }
    return;
  }
  if (t < scoutAt) return;
  const auto h = enemyMain();
  if (!h) {
    scouted = true;
    return;
  }
  const unit::Unit* w = idleWorker();
  // With no idle worker scoutID stays 0, so the next call tries again.
  if (w == nullptr) return;
  scoutID = w->ID;
  command::Command c;
  c.Type = command::CommandType::Move;
  c.TargetX = h->first - w->Width / 2;
  c.TargetY = h->second - w->Height / 2;
  give(w->ID, c);
}

void Bot::useAbilities() {
  refreshOrder();
  // A copy of the IDs: Spawn Brood adds units while this walks.
  const std::vector<uint64_t> ids = order.units;
  for (const uint64_t id : ids) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr || !own(*u)) continue;
    const world::World::AbilityReadiness r = World->AbilityReady(id);
    if (!r.Has || r.Cooldown > 0) continue;
    const auto [cx, cy] = u->Center();
    const ability::Active& a = r.Ability;
    switch (a.Type) {
      case ability::AbilityType::Repair:
        if (const building::Building* b = damagedStructureNear(cx, cy, a.CastRange)) {
          cast(id, b->ID, b->CenterX(), b->CenterY());
        }
        break;
      case ability::AbilityType::SpinCanopy:
        if (nearestEnemyWithin(cx, cy, 450) != nullptr) cast(id, 0, cx, cy + 1);
        break;
      case ability::AbilityType::AntibodySurge:
        // The count includes the caster if it is hurt, so one more wounded unit beside it is then
        // enough.
        if (woundedNear(cx, cy, a.Radius) >= 2) cast(id, 0, cx, cy);
        break;
      default:
        // Abilities that need a target are aimed at the centre of the nearest enemy, as a point
        // with target ID 0. Of the rest, Spawn Brood goes off as soon as it is ready, and others
        // wait for an enemy within 300.
        if (a.NeedsTarget()) {
          if (const unit::Unit* e = nearestEnemyWithin(cx, cy, a.CastRange)) {
            const auto [ex, ey] = e->Center();
            cast(id, 0, ex, ey);
          }
        } else if (a.Type == ability::AbilityType::SpawnBrood || nearestEnemyWithin(cx, cy, 300) != nullptr) {
          cast(id, 0, cx, cy);
        }
        break;
    }
  }
}

// Returns the first damaged building in the pass order that is in range, neither the nearest nor
// the worst hit.
const building::Building* Bot::damagedStructureNear(double x, double y, double r) {
  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && b->HP < b->MaxHP && dist(x, y, b->CenterX(), b->CenterY()) <= r) return b;
  }
  return nullptr;
}

int Bot::woundedNear(double x, double y, double r) {
  refreshOrder();
  int n = 0;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr || !own(*u) || u->HP >= u->MaxHP) continue;
    const auto [cx, cy] = u->Center();
    if (dist(x, y, cx, cy) <= r) n++;
  }
  return n;
}

const unit::Unit* Bot::nearestEnemyWithin(double x, double y, double r) {
  const unit::Unit* best = nullptr;
  double bestD = 0;
  for (const passOrder::seenUnit& e : visibleEnemies()) {
    // The list can date from earlier in the same tick, so the entry is tested again before use.
    if (!enemy(*e.u)) continue;
    const double d = dist(x, y, e.cx, e.cy);
    if (d > r) continue;
    // A tie goes to the later entry: distances 120, 90 and 90 select the third.
    if (best == nullptr || d <= bestD) {
      best = e.u;
      bestD = d;
    }
  }
  return best;
}

}  // namespace corv::ai
