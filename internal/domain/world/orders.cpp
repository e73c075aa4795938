// Carrying out orders: every unit with an order works at it for one step. Walking, chasing,
// gathering and delivering, raising structures, and the fights of attack-move, hold and patrol.
#include <cmath>

#include "internal/domain/techtree/techtree.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

using command::Command;
using command::CommandType;

// A worker harvests once its centre is this close to the node's centre (squared distance).
constexpr double kGatherReach2 = 600;
// Seconds between harvests. The step also runs the timer down, so it falls twice per step.
constexpr double kHarvestTime = 1.0;
// How far a worker looks for another node of the same kind.
constexpr double kNodeSearch = 320;
// Cargo is handed in when the worker's disc is this close to the headquarters' disc.
constexpr double kDeliveryGap = 12;
// A chasing unit plans afresh every this many steps, spread over units by their IDs.
constexpr uint32_t kReplanEvery = 30;
// How far an attack-moving unit that cannot advance looks for a fight.
constexpr double kStuckSearch = 420;
// Seconds an attack-moving unit may stay stuck with no enemy near before it gives up.
constexpr double kGiveUp = 20;
// Gap between a builder and the site it has just placed.
constexpr double kClearance = 2;

// The gap between target t and a body of width w centred at (x, y); 0 when they overlap.
double gapTo(const unit::CombatTarget& t, double x, double y, double w) {
  // Widths are taken as diameters, so each body counts as a disc: centres 100 apart with widths 32
  // and 64 leave 100 - 16 - 32 = 52.
  const auto [tx, ty] = t.Center();
  return std::max(0.0, std::hypot(tx - x, ty - y) - w / 2 - t.GetWidth() / 2);
}

bool isHQ(building::BuildingType t) { return building::IsHQ(t); }

}  // namespace

// Fires one shot if the weapon is ready and canFire agrees; otherwise nothing changes and
// destroyed stays false. The cooldown restarts only after a real shot, so a unit held back by
// canFire fires in the first step it is allowed to.
void World::fireAt(unit::Unit& u, unit::CombatTarget& t, bool& destroyed) {
  destroyed = false;
  combat::AttackState& timer = AttackStates[u.ID];
  if (!timer.Ready()) return;
  if (!canFire(u)) return;
  destroyed = strike(u, t);
  if (!CombatEvents) CombatEvents.emplace();
  CombatEvents->push_back(state::CombatEvent{static_cast<uint16_t>(u.ID), static_cast<uint16_t>(t.GetID())});
  timer.Reset(attackCooldown(u));
}

// Runs one step of the unit's current order. An order whose unit is missing is dropped, and so is
// that of a unit no longer Alive, unless its ID is in standing.
void World::executeOrder(uint64_t id, double dt) {
  const auto c = Commands.find(id);
  if (c == Commands.end()) return;
  const auto it = Units.find(id);
  if (it == Units.end() || (!it->second.Alive && !standing.contains(id))) {
    Commands.erase(c);
    return;
  }
  unit::Unit& u = it->second;
  switch (c->second.Type) {
    case CommandType::Stop:
      Commands.erase(c);
      return;
    case CommandType::Move: {
      // The outcome is written back by id, not through c, so nothing here relies on the iterator
      // after the advance. Arriving and being unable to go on both end a plain move.
      Advance a = advanceOrder(u, c->second, dt);
      if (a.done || !a.going) {
        Commands.erase(id);
      } else {
        Commands[id] = std::move(a.order);
      }
      return;
    }
    case CommandType::Attack:
      runAttack(u, dt);
      return;
    case CommandType::Gather:
      runGather(u, dt);
      return;
    case CommandType::Build:
      runBuild(u, dt);
      return;
    case CommandType::AttackMove:
      runAttackMove(u, dt);
      return;
    case CommandType::HoldPosition:
      // Holding fires only at what is already in range and takes no step. Nothing in this branch
      // erases the order, so it lasts until something else replaces or removes it.
      if (unit::CombatTarget* t = nearestEnemyInAttackRange(u)) {
        bool destroyed = false;
        fireAt(u, *t, destroyed);
      }
      return;
    case CommandType::Patrol:
      runPatrol(u, dt);
      return;
  }
  // An order type the game does not know does nothing and stays.
}

// Works on a copy of the order, so each change to the path has to be stored back in Commands. The
// target is looked up anew by ID every step, among units first and then buildings.
void World::runAttack(unit::Unit& u, double dt) {
  const uint64_t id = u.ID;
  Command order = Commands[id];
  unit::CombatTarget* t = nullptr;
  if (auto tu = Units.find(order.TargetID); tu != Units.end() && tu->second.Alive) {
    t = &tu->second;
  } else if (auto tb = Buildings.find(order.TargetID); tb != Buildings.end() && tb->second.Alive) {
    t = &tb->second;
  }
  // The attack ends once the target is gone, is of a kind this unit cannot hit, or is out of its
  // owner's sight.
  if (t == nullptr || !(t->IsFlying() ? u.TargetsAir : u.TargetsGround) || !VisibleTo(u.OwnerID, *t)) {
    Commands.erase(id);
    return;
  }
  // In range the unit stands still, also while it reloads. A kill drops the order in the same
  // step.
  if (u.InRange(*t)) {
    bool destroyed = false;
    fireAt(u, *t, destroyed);
    if (destroyed) Commands.erase(id);
    return;
  }
  // Chase: aim the unit's centre at the target's centre.
  const auto [tcx, tcy] = t->Center();
  // X and Y are the top-left corner, so the goal is shifted by half the unit's size: a target
  // centre at 500 and a width of 32 give gx = 484.
  const double gx = tcx - u.Width / 2, gy = tcy - u.Height / 2;
  const auto [ucx, ucy] = u.Center();
  // Cells are 16 wide, so X = 400 and X = 415 both fall in cell 25. Within one cell a path has
  // nothing to add.
  const bool sameCell =
      std::trunc(u.X / 16) == std::trunc(gx / 16) && std::trunc(u.Y / 16) == std::trunc(gy / 16);
  const bool straight = u.Flying || sameCell || lineOpen(solidFor(ucx, ucy, tcx, tcy), ucx, ucy, tcx, tcy);
  if (straight) {
    // An old path is dropped as soon as the line is open; kept, it would lead the unit to outdated
    // waypoints when the line closes again.
    if (!order.Path.empty()) {
      order.Path.clear();
      Commands[id] = order;
    }
    stepToward(u, gx, gy, dt);
    return;
  }
  if (order.Path.empty()) {
    const auto retry = pathRetry.find(id);
    // A search waits until TickNum reaches the unit's pathRetry entry, so a target without a route
    // does not cost a search in every step.
    if (retry == pathRetry.end() || TickNum >= retry->second) {
      std::vector<pathfinding::Point> path = pathTo(u.X, u.Y, gx, gy);
      if (path.empty()) {
        backOff(id);
      } else {
        order.Path = std::move(path);
        Commands[id] = order;
      }
    }
  }
  // With no path to follow, the unit still presses straight toward the target.
  if (order.Path.empty()) {
    stepToward(u, gx, gy, dt);
    return;
  }
  // Waypoints are cells, aimed at through their middle: cell 5 gives 5 * 16 + 8 = 88. The last one
  // is replaced by the exact goal.
  double nx = order.Path.front().X * 16.0 + 8, ny = order.Path.front().Y * 16.0 + 8;
  if (order.Path.size() == 1) {
    nx = gx;
    ny = gy;
  }
  const command::StepResult r = command::MoveToward(u.X, u.Y, nx, ny, u.Speed * dt);
  u.X = r.X;
  u.Y = r.Y;
  u.DirtyMask |= state::DirtyMoved;
  if (r.Arrived) {
    order.Path.erase(order.Path.begin());
    Commands[id] = order;
  }
  // Clearing the path makes the next step plan again, since the target may have moved. Adding the
  // ID spreads the searches: unit 7 does this at ticks 23, 53 and 83.
  if ((TickNum + static_cast<uint32_t>(id)) % kReplanEvery == 0) {
    order.Path.clear();
    Commands[id] = order;
  }
}

// Chooses its phase from the cargo in each step: with room left it walks to the node and harvests,
// when full it delivers. The order is a reference into Commands, so a new TargetID takes effect
// directly, and it must not be used after the erase calls.
void World::runGather(unit::Unit& u, double dt) {
  const uint64_t id = u.ID;
  if (u.MaxCargo == 0) {
    Commands.erase(id);
    return;
  }
  Command& order = Commands[id];
  const auto [ucx, ucy] = u.Center();
  if (u.CargoAmount < u.MaxCargo) {
    const auto n = Nodes.find(order.TargetID);
    if (n != Nodes.end() && n->second.Amount > 0) {
      resource::Node& node = n->second;
      const double dx = node.X - ucx, dy = node.Y - ucy;
      if (dx * dx + dy * dy > kGatherReach2) {
        stepToward(u, node.X - u.Width / 2, node.Y - u.Height / 2, dt);
        return;
      }
      combat::AttackState& timer = AttackStates[id];
      timer.Tick(dt);
      if (timer.Ready()) {
        // Asks for no more than still fits: with 4 of 5 loaded and 2 per cycle, it takes 1. The
        // node may give less when it is nearly empty.
        const int got = node.Harvest(std::min(harvestPerCycle(u), u.MaxCargo - u.CargoAmount));
        if (got > 0) {
          u.CargoAmount += got;
          u.CargoType = node.Type;
        }
        timer.Reset(kHarvestTime);
      }
      return;
    }
    // The node is gone or empty: move on to another of the same kind, if there is reason to.
    const bool nodeExists = n != Nodes.end();
    const resource::ResourceType kind = nodeExists ? n->second.Type : u.CargoType;
    resource::Node* next = nullptr;
    // A node that still exists tells its kind even when empty. If it is gone, only cargo on board
    // can tell, so an empty-handed worker has nothing to look for and its order ends.
    if (nodeExists || u.CargoAmount > 0) next = nearestNode(u, kind, kNodeSearch);
    if (next == nullptr) {
      Commands.erase(id);
      return;
    }
    order.TargetID = next->ID;
    return;
  }
  // Full: carry the cargo to the nearest complete headquarters.
  building::Building* hq = nullptr;
  double best = 0;
  for (auto& [bid, b] : Buildings) {
    if (!b.Alive || b.OwnerID != u.OwnerID || !b.IsComplete() || !isHQ(b.Type)) continue;
    const double d = gapTo(b, ucx, ucy, u.Width);
    // The null test lets the first headquarters in whatever its gap, so the starting 0 in best is
    // never compared.
    if (hq == nullptr || d < best) {
      hq = &b;
      best = d;
    }
  }
  if (hq == nullptr) {
    Commands.erase(id);
    return;
  }
  if (best > kDeliveryGap) {
    stepToward(u, hq->CenterX() - u.Width / 2, hq->CenterY() - u.Height / 2, dt);
    return;
  }
  // Income counts on delivery, not at harvest. The order keeps its TargetID, so the next step
  // heads back to the node.
  EnsurePlayer(u.OwnerID).Add(u.CargoType, u.CargoAmount);
  stat(u.OwnerID).Gathered += u.CargoAmount;
  u.CargoAmount = 0;
}

// Checks the order again in every step of the walk, so a site that becomes blocked ends it early.
// The order is copied because endBuild erases the stored one.
void World::runBuild(unit::Unit& u, double dt) {
  const uint64_t id = u.ID;
  const Command order = Commands[id];
  const int bt = order.BuildType;
  bool valid = u.MaxCargo > 0 && bt >= 0 && bt < building::NumBuildingTypes;
  const auto type = static_cast<building::BuildingType>(bt);
  // The range test on bt has to come first; valid keeps StatsFor from being asked about a type
  // outside the table.
  if (valid && building::StatsFor(type).Race != u.Race) valid = false;
  if (valid) {
    const std::vector<building::BuildingType> have = GetActiveBuildings(u.OwnerID);
    if (!techtree::CanBuild(type, have)) valid = false;
  }
  if (valid) {
    const auto err = CanPlace(type, order.TargetX, order.TargetY);
    // Only a blocked site stops the walk. Other refusals are left to CanPlaceFor on arrival.
    if (err && err->Is(ErrBlocked)) valid = false;
  }
  if (!valid) {
    endBuild(id, u);
    return;
  }
  if (!stepToward(u, order.TargetX, order.TargetY, dt)) return;
  const resource::Cost cost = building::CostFor(type);
  resource::PlayerResources& res = EnsurePlayer(u.OwnerID);
  // CanPlaceFor yields an error when it refuses, so the negation means allowed. Spend comes last
  // so that a refused site costs nothing.
  if (!CanPlaceFor(u.OwnerID, type, order.TargetX, order.TargetY) && res.Spend(cost)) {
    building::Building* site = SpawnBuilding(type, u.OwnerID, order.TargetX, order.TargetY);
    stat(u.OwnerID).StructuresBuilt++;
    moveBuilderOutside(u, *site);
  }
  endBuild(id, u);
}

// Drops the build order and sends the worker back to the node SetCommand remembered, if there is
// one. The memory is used up here even when a queued order takes precedence.
void World::endBuild(uint64_t id, unit::Unit& u) {
  Commands.erase(id);
  const auto r = ResumeNode.find(id);
  if (r == ResumeNode.end()) return;
  const uint64_t n = r->second;
  ResumeNode.erase(r);
  if (Queued) {
    const auto q = Queued->find(id);
    // Leaving Commands without an entry makes way for the waiting order.
    if (q != Queued->end() && !q->second.empty()) return;
  }
  Command gather;
  gather.Type = CommandType::Gather;
  const auto node = Nodes.find(n);
  if (node != Nodes.end() && node->second.Amount > 0) {
    gather.TargetID = n;
    Commands[id] = gather;
    return;
  }
  const bool nodeExists = node != Nodes.end();
  if (!nodeExists && u.CargoAmount <= 0) return;
  const resource::ResourceType kind = nodeExists ? node->second.Type : u.CargoType;
  if (resource::Node* next = nearestNode(u, kind, kNodeSearch)) {
    gather.TargetID = next->ID;
    Commands[id] = gather;
  }
}

// Tries one spot beside each side of the site, keeping the other coordinate, and takes the nearest
// inside the world. A site at X = 400, 64 wide, and a builder 16 wide give 382 on the left and 466
// on the right.
void World::moveBuilderOutside(unit::Unit& u, const building::Building& b) {
  const Vec2 candidates[] = {
      {b.X - u.Width - kClearance, u.Y},
      {b.X + b.Width + kClearance, u.Y},
      {u.X, b.Y - u.Height - kClearance},
      {u.X, b.Y + b.Height + kClearance},
  };
  const Vec2* best = nullptr;
  double bestD = 0;
  for (const Vec2& c : candidates) {
    if (c[0] < 0 || c[1] < 0 || c[0] + u.Width > WorldW || c[1] + u.Height > WorldH) continue;
    const double d = std::hypot(c[0] - u.X, c[1] - u.Y);
    if (best == nullptr || d < bestD) {
      best = &c;
      bestD = d;
    }
  }
  if (best == nullptr) return;
  u.X = (*best)[0];
  u.Y = (*best)[1];
  u.DirtyMask |= state::DirtyMoved;
}

// An enemy in sight comes before the march; without one the unit advances, and when it cannot, it
// searches wider for a fight or counts the time it is stuck.
void World::runAttackMove(unit::Unit& u, double dt) {
  const uint64_t id = u.ID;
  const Command order = Commands[id];
  if (unit::CombatTarget* enemy = nearestEnemyInSight(u)) {
    engageOrAttack(u, id, *enemy, dt);
    if (!enemy->IsAlive()) {
      // The march resumes without a path, because the fight may have drawn the unit away from the
      // old one.
      Command fresh;
      fresh.Type = CommandType::AttackMove;
      fresh.TargetX = order.TargetX;
      fresh.TargetY = order.TargetY;
      fresh.OriginX = order.OriginX;
      fresh.OriginY = order.OriginY;
      Commands[id] = fresh;
    }
    return;
  }
  Advance a = advanceOrder(u, order, dt);
  if (a.done) {
    Commands.erase(id);
    blockedSince.erase(id);
    return;
  }
  if (a.going) {
    blockedSince.erase(id);
    Commands[id] = std::move(a.order);
    return;
  }
  if (unit::CombatTarget* near = nearestEnemyWithin(u, kStuckSearch)) {
    blockedSince.erase(id);
    engageOrAttack(u, id, *near, dt);
    Commands[id] = std::move(a.order);
    return;
  }
  // Holds seconds spent stuck, not a start time, and begins at 0. Advancing or a fight from the
  // wider search clears it; at 0.05 s a step, 400 stuck steps reach the limit.
  double& stuck = blockedSince[id];
  stuck += dt;
  if (stuck >= kGiveUp) {
    blockedSince.erase(id);
    Commands.erase(id);
    return;
  }
  Commands[id] = std::move(a.order);
}

// Fights whatever is in sight and otherwise walks between two points. Unlike an attack-move, it
// ends at once when it can neither advance nor arrive.
void World::runPatrol(unit::Unit& u, double dt) {
  const uint64_t id = u.ID;
  if (unit::CombatTarget* enemy = nearestEnemyInSight(u)) {
    engageOrAttack(u, id, *enemy, dt);
    return;
  }
  Advance a = advanceOrder(u, Commands[id], dt);
  if (a.done) {
    Command back = std::move(a.order);
    // Swapping the ends turns the patrol round: from 1000 to 1100 becomes from 1100 to 1000. The
    // path is cleared since it leads to the end just reached.
    std::swap(back.TargetX, back.OriginX);
    std::swap(back.TargetY, back.OriginY);
    back.Path.clear();
    Commands[id] = std::move(back);
    return;
  }
  if (a.going) {
    Commands[id] = std::move(a.order);
    return;
  }
  Commands.erase(id);
}

}  // namespace corv::world
