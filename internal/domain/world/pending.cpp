// The step's calls into rules that are not in the game yet: timed effects and cooldowns, faction
// terrain, auras, targeting, strikes and sight, defences and idle targeting, death blasts and
// digestion, and fog. Each does nothing until its rule lands, and is then replaced by it.
#include <cmath>

#include "internal/domain/world/world.h"

namespace corv::world {

void World::fireDefenses() {}
void World::autoAcquire(double /*dt*/) {}
void World::resolveDeathBlasts() {}
void World::burst(unit::Unit& /*u*/) {}
void World::digest(double /*dt*/) {}

// Targeting, strikes and sight: until they land, orders find no enemies on their own, strikes
// do no harm.
unit::CombatTarget* World::nearestEnemyInSight(unit::Unit& /*u*/) { return nullptr; }
unit::CombatTarget* World::nearestEnemyWithin(unit::Unit& /*u*/, double /*r*/) { return nullptr; }
unit::CombatTarget* World::nearestEnemyInAttackRange(unit::Unit& /*u*/) { return nullptr; }
void World::engageOrAttack(unit::Unit& /*u*/, uint64_t /*id*/, unit::CombatTarget& /*t*/, double /*dt*/) {}
bool World::strike(unit::Unit& /*u*/, unit::CombatTarget& /*t*/) { return false; }
double World::attackCooldown(const unit::Unit& u) const { return unit::StatsFor(u.Type).Cooldown; }
// Until kills earn experience, an indirect hit only deals its damage.
void World::strikeCrediting(unit::Unit& u, int n, unit::CombatTarget& t) {
  t.TakeDamage(unit::EffectiveDamage(n, u.Damage, t.GetSize(), t.GetArmor()));
}

}  // namespace corv::world
