// Who fights whom: the enemy searches of orders, idle units and armed structures, the walk-up-and-
// hit step they share, idle units picking their own fights around an anchor, hitting back at
// whoever hit them, and defensive structures firing.
#include <algorithm>
#include <cmath>

#include "internal/domain/ability/ability.h"
#include "internal/domain/combat/strike.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// An idle unit notices enemies at least this far from its anchor.
constexpr double kMinAcquire = 112;
// Seconds a hit is remembered for hitting back.
constexpr double kHitMemory = 2.0;

double acquireRadius(const unit::Unit& u) { return std::max({kMinAcquire, u.Sight, u.Range}); }

// Workers, unarmed units and aura carriers never start fights of their own.
bool canAutoAcquire(const unit::Unit& u) {
  return u.Attack > 0 && !unit::IsWorker(u.Type) && !ability::HasAura(u.Type);
}

// The top-left position that puts u's centre on t's centre.
Vec2 aimAt(const unit::Unit& u, const unit::CombatTarget& t) {
  const auto [cx, cy] = t.Center();
  return Vec2{cx - u.Width / 2, cy - u.Height / 2};
}

}  // namespace

double edgeDistance(const unit::CombatTarget& t, double x, double y, double w) {
  const auto [cx, cy] = t.Center();
  return std::max(0.0, std::hypot(cx - x, cy - y) - w / 2 - t.GetWidth() / 2);
}

// ---- searches ----

unit::CombatTarget* World::nearestEnemyInSight(unit::Unit& u) {
  const targetIndex& idx = targetsIndex();
  const auto [x, y] = u.Center();
  const double sight2 = u.Sight * u.Sight;
  return own(idx.nearestIf(
      u.OwnerID,
      [&](const unit::CombatTarget& t) {
        const auto [tx, ty] = t.Center();
        const double d2 = (tx - x) * (tx - x) + (ty - y) * (ty - y);
        return d2 < sight2 && u.CanTarget(t) && VisibleTo(u.OwnerID, t);
      },
      x, y, u.Sight));
}

unit::CombatTarget* World::nearestEnemyInAttackRange(unit::Unit& u) {
  const targetIndex& idx = targetsIndex();
  const auto [x, y] = u.Center();
  return own(idx.nearestIf(
      u.OwnerID,
      [&](const unit::CombatTarget& t) { return u.CanTarget(t) && u.InRange(t) && VisibleTo(u.OwnerID, t); },
      x, y, u.Width / 2 + u.Range + idx.maxHalfWidth));
}

unit::CombatTarget* World::nearestEnemyWithin(unit::Unit& u, double r) {
  const targetIndex& idx = targetsIndex();
  const auto [x, y] = u.Center();
  return own(idx.nearestIf(
      u.OwnerID,
      [&](const unit::CombatTarget& t) {
        return u.CanTarget(t) && edgeDistance(t, x, y, u.Width) <= r && VisibleTo(u.OwnerID, t);
      },
      x, y, r + idx.maxHalfWidth));
}

unit::CombatTarget* World::nearestEnemyNearAnchor(unit::Unit& u, double ax, double ay) {
  const targetIndex& idx = targetsIndex();
  const double x = ax + u.Width / 2, y = ay + u.Height / 2;  // u's centre at the anchor
  const double r = acquireRadius(u);
  return own(idx.nearestIf(
      u.OwnerID,
      [&](const unit::CombatTarget& t) {
        return u.CanTarget(t) && edgeDistance(t, x, y, u.Width) <= r && VisibleTo(u.OwnerID, t);
      },
      x, y, r + u.Width / 2 + idx.maxHalfWidth));
}

unit::CombatTarget* World::attackerToAnswer(unit::Unit& u, double ax, double ay) {
  const auto hit = lastHits.find(u.ID);
  if (hit == lastHits.end()) return nullptr;
  const auto it = Units.find(hit->second.attacker);
  if (it == Units.end()) return nullptr;
  unit::Unit& a = it->second;
  if (!a.Alive || a.OwnerID == u.OwnerID || !u.CanTarget(a) || !VisibleTo(u.OwnerID, a)) return nullptr;
  // An attacker that outranges the victim is answered while it stands within its own range plus
  // the victim's acquisition radius of the victim's anchor.
  const double x = ax + u.Width / 2, y = ay + u.Height / 2;
  if (edgeDistance(a, x, y, u.Width) > a.Range + acquireRadius(u)) return nullptr;
  return &a;
}

unit::CombatTarget* World::nearestEnemyOfStructure(const building::Building& b,
                                                   const building::BuildingStats& s) {
  const targetIndex& idx = targetsIndex();
  const auto [x, y] = b.Center();
  // A structure's reach is measured from a circle of its width around its centre.
  return own(idx.nearestIf(
      b.OwnerID,
      [&](const unit::CombatTarget& t) {
        return b.CanTarget(t) && edgeDistance(t, x, y, b.Width) <= s.AttackRange && VisibleTo(b.OwnerID, t);
      },
      x, y, b.Width / 2 + s.AttackRange + idx.maxHalfWidth));
}

// ---- timers and memory ----

combat::AttackState& World::weapon(uint64_t id) {
  return AttackStates.try_emplace(id, combat::NewAttackState()).first->second;
}

bool World::actsThisTick(uint64_t id) const {
  const auto it = Units.find(id);
  return it != Units.end() && (it->second.Alive || standing.contains(id));
}

void World::noteHit(const unit::Unit& attacker, const unit::CombatTarget& t) {
  if (dynamic_cast<const unit::Unit*>(&t) == nullptr || t.GetOwnerID() == attacker.OwnerID) return;
  lastHits[t.GetID()] = lastHit{attacker.ID, kHitMemory};
}

void World::ageHits(double dt) {
  for (auto it = lastHits.begin(); it != lastHits.end();) {
    it->second.left -= dt;
    it = it->second.left <= 0 ? lastHits.erase(it) : std::next(it);
  }
}

// ---- fighting ----

void World::engageOrAttack(unit::Unit& u, uint64_t id, unit::CombatTarget& t, double dt) {
  if (!u.InRange(t)) {
    const Vec2 to = aimAt(u, t);
    stepToward(u, to[0], to[1], dt);
    return;
  }
  combat::AttackState& timer = weapon(id);
  if (!timer.Ready() || !canFire(u)) return;  // wait in place
  const uint64_t target = t.GetID();
  strike(u, t);
  if (!CombatEvents) CombatEvents.emplace();
  CombatEvents->push_back(state::CombatEvent{static_cast<uint16_t>(id), static_cast<uint16_t>(target)});
  // strike may have spawned units, but the timer lives in a map whose references stay put.
  timer.Reset(attackCooldown(u));
}

void World::autoAcquire(double dt) {
  ageHits(dt);
  const IDList ids = sortedUnitIDs();
  for (const uint64_t id : *ids) {
    if (!actsThisTick(id)) continue;
    unit::Unit& u = Units.find(id)->second;
    if (Commands.contains(id)) {
      autoAnchors.erase(id);
      continue;
    }
    if (!canAutoAcquire(u)) continue;
    const auto stored = autoAnchors.find(id);
    const Vec2 anchor = stored != autoAnchors.end() ? stored->second : Vec2{u.X, u.Y};
    unit::CombatTarget* t = nearestEnemyNearAnchor(u, anchor[0], anchor[1]);
    if (t == nullptr) t = attackerToAnswer(u, anchor[0], anchor[1]);
    if (t != nullptr) {
      if (stored == autoAnchors.end()) autoAnchors.emplace(id, anchor);
      engageOrAttack(u, id, *t, dt);
      continue;
    }
    if (stored == autoAnchors.end()) continue;
    // Nothing left to fight: walk home, and forget the anchor on arrival.
    if (stepToward(u, anchor[0], anchor[1], dt)) autoAnchors.erase(id);
  }
}

void World::fireDefenses() {
  const IDList ids = sortedBuildingIDs();
  for (const uint64_t id : *ids) {
    const auto it = Buildings.find(id);
    if (it == Buildings.end()) continue;
    building::Building& b = it->second;
    if (!b.Alive || b.BuiltPercent < 1) continue;
    const building::BuildingStats s = building::StatsFor(b.Type);
    if (s.Attack <= 0 || !Powered(b)) continue;
    combat::AttackState& timer = weapon(id);
    if (!timer.Ready()) continue;
    unit::CombatTarget* t = nearestEnemyOfStructure(b, s);
    if (t == nullptr) continue;
    // A structure's shot is the bare damage step: no experience, uphill penalty, splash or memory.
    combat::Strike(s.Attack, s.Damage, *t);
    if (!CombatEvents) CombatEvents.emplace();
    CombatEvents->push_back(state::CombatEvent{static_cast<uint16_t>(id), static_cast<uint16_t>(t->GetID())});
    timer.Reset(s.Cooldown);
  }
}

}  // namespace corv::world
