// Focus fire on the Hard row, the one scouting worker, and the use of unit abilities.
#include "internal/ai/bot.h"

namespace corv::ai {

void Bot::focusFire(const std::vector<uint64_t>& units) {
  refreshOrder();
  std::vector<uint64_t> enemies;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u != nullptr && enemy(*u) && World->VisibleTo(PlayerID, *u)) enemies.push_back(id);
  }
  if (enemies.empty()) return;
  for (const uint64_t id : units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr) continue;
    const command::Command* c = orderOf(id);
    if (c != nullptr && c->Type == command::CommandType::Attack) {
      const unit::Unit* t = unitByID(c->TargetID);
      if (t != nullptr && t->Alive && u->InRange(*t)) continue;
    }
    if (const unit::Unit* e = weakestInReach(*u, enemies)) {
      command::Command a;
      a.Type = command::CommandType::Attack;
      a.TargetID = e->ID;
      give(id, a);
    }
  }
}

const unit::Unit* Bot::weakestInReach(const unit::Unit& u, const std::vector<uint64_t>& enemies) {
  const unit::Unit* best = nullptr;
  bool bestArmed = false;
  for (const uint64_t id : enemies) {
    const unit::Unit* e = unitByID(id);
    if (e == nullptr || !u.CanTarget(*e) || !u.InRange(*e)) continue;
    const bool armed = e->Attack > 0 && !unit::IsWorker(e->Type);
    if (best == nullptr || (armed && !bestArmed) || (armed == bestArmed && e->HP < best->HP)) {
      best = e;
      bestArmed = armed;
    }
  }
  return best;
}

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
          World->UseAbility(PlayerID, id, b->ID, b->CenterX(), b->CenterY());
        }
        break;
      case ability::AbilityType::SpinCanopy:
        if (nearestEnemyWithin(cx, cy, 450) != nullptr) World->UseAbility(PlayerID, id, 0, cx, cy + 1);
        break;
      case ability::AbilityType::AntibodySurge:
        if (woundedNear(cx, cy, a.Radius) >= 2) World->UseAbility(PlayerID, id, 0, cx, cy);
        break;
      default:
        if (a.NeedsTarget()) {
          if (const unit::Unit* e = nearestEnemyWithin(cx, cy, a.CastRange)) {
            const auto [ex, ey] = e->Center();
            World->UseAbility(PlayerID, id, 0, ex, ey);
          }
        } else if (a.Type == ability::AbilityType::SpawnBrood || nearestEnemyWithin(cx, cy, 300) != nullptr) {
          World->UseAbility(PlayerID, id, 0, cx, cy);
        }
        break;
    }
  }
}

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
  refreshOrder();
  const unit::Unit* best = nullptr;
  double bestD = 0;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr || !enemy(*u) || !World->VisibleTo(PlayerID, *u)) continue;
    const auto [cx, cy] = u->Center();
    const double d = dist(x, y, cx, cy);
    if (d > r) continue;
    if (best == nullptr || d <= bestD) {
      best = u;
      bestD = d;
    }
  }
  return best;
}

}  // namespace corv::ai
