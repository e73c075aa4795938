// The end of a life: blasts of units that die exploding, digestion of swallowed victims, and the
// victim that bursts out of an eater that dies before it has digested it.
#include <algorithm>
#include <set>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

void World::resolveDeathBlasts() {
  // A blast may kill another exploding unit; it bursts in the same pass when its ID is higher,
  // else in the next. Each dead unit explodes once.
  std::set<uint64_t> handled;
  for (bool fired = true; fired;) {
    fired = false;
    const IDList ids = sortedUnitIDs();
    for (const uint64_t id : *ids) {
      const auto it = Units.find(id);
      if (it == Units.end()) continue;
      unit::Unit& u = it->second;
      if (u.Alive || handled.contains(id)) continue;
      handled.insert(id);
      const unit::Stats s = unit::StatsFor(u.Type);
      if (s.DeathDamage <= 0 || s.DeathRadius <= 0) continue;
      const auto [x, y] = u.Center();
      blast(u, s.DeathDamage, id, s.DeathRadius, x, y);
      fired = true;
    }
  }
}

void World::digest(double dt) {
  for (auto& [id, u] : Units) {
    if (!u.Alive || !u.Gut) continue;
    u.Gut->Left -= dt;
    if (u.Gut->Left > 0) continue;
    const int heal = static_cast<int>(0.5 * unit::StatsFor(u.Gut->Type).MaxHP);
    u.Gut.reset();
    u.Heal(heal);
  }
}

void World::burst(unit::Unit& u) {
  if (!u.Gut) return;
  const unit::Gut gut = *u.Gut;
  u.Gut.reset();
  if (gut.HP <= 0) return;
  const unit::Stats s = unit::StatsFor(gut.Type);
  const auto [cx, cy] = u.Center();
  unit::Unit* freed = SpawnUnit(gut.Type, gut.Owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  // It comes out with the hit points it was swallowed with (a gut read from a file may claim any).
  freed->HP = std::clamp(gut.HP, 1, std::max(1, freed->MaxHP));
  EnsurePlayer(gut.Owner).CurrentSupply += s.Supply;
}

}  // namespace corv::world
