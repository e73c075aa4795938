// The step's calls into rules that are not in the game yet: timed effects and cooldowns, faction
// terrain, auras, targeting, strikes and sight, defences and idle targeting, death blasts and
// digestion, and fog. Each does nothing until its rule lands, and is then replaced by it.
#include <cmath>

#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Radius of a Vavuzoviv power field.
constexpr double kPowerRadius = 380;

bool needsPower(building::BuildingType t) {
  using B = building::BuildingType;
  return t == B::AssemblyLine || t == B::RAndDBay || t == B::Firewall || t == B::ServerRack || t == B::Antenna;
}

}  // namespace

std::map<uint64_t, bool> World::braceStarts() { return {}; }
void World::knitTissue(double /*dt*/) {}
void World::dissolve(double /*dt*/) {}
void World::fireDefenses() {}
void World::autoAcquire(double /*dt*/) {}
void World::resolveDeathBlasts() {}
void World::burst(unit::Unit& /*u*/) {}
void World::salvage(unit::Unit& /*u*/) {}
void World::updateBraces(const std::map<uint64_t, bool>& /*snapshot*/, double /*dt*/) {}
void World::weave(double /*dt*/) {}
void World::digest(double /*dt*/) {}

bool World::Powered(const building::Building& b) const {
  if (!needsPower(b.Type)) return true;
  const double cx = b.CenterX(), cy = b.CenterY();
  for (const PowerField& f : power) {
    if (f.Owner == b.OwnerID && std::hypot(cx - f.X, cy - f.Y) <= kPowerRadius) return true;
  }
  return false;
}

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

// Faction-terrain readers that concealment asks. Until faction terrain lands there are no
// platforms, nobody hides on silk and no canopy shelters anyone.
bool World::onPlatform(const unit::CombatTarget& /*t*/) const { return false; }
bool World::Shrouded(const unit::Unit& /*u*/) const { return false; }
bool World::hiddenUnderCanopy(int /*p*/, const unit::CombatTarget& /*t*/) const { return false; }

}  // namespace corv::world
