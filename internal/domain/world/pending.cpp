// The step's calls into rules that are not in the game yet: timed effects and cooldowns, faction
// terrain, research and regeneration, auras, defences and idle targeting, death blasts and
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

void World::tickEffects(double /*dt*/) {}
void World::tickCooldowns(double /*dt*/) {}
void World::updateSpeeds() {
  // Until terrain and effects change speeds, every unit walks at its upgraded speed.
  for (auto& [id, u] : Units) {
    if (u.Alive) u.Speed = u.BaseSpeed;
  }
}
std::map<uint64_t, bool> World::braceStarts() { return {}; }
void World::tickResearch(double /*dt*/) {}
void World::regenerate(double /*dt*/) {}
void World::knitTissue(double /*dt*/) {}
void World::dissolve(double /*dt*/) {}
void World::pulseAuras(double /*dt*/) {}
void World::fireDefenses() {}
void World::autoAcquire(double /*dt*/) {}
void World::resolveDeathBlasts() {}
void World::burst(unit::Unit& /*u*/) {}
void World::salvage(unit::Unit& /*u*/) {}
void World::updateBraces(const std::map<uint64_t, bool>& /*snapshot*/, double /*dt*/) {}
void World::weave(double /*dt*/) {}
void World::digest(double /*dt*/) {}
void World::updateFog() {}

bool World::Powered(const building::Building& b) const {
  if (!needsPower(b.Type)) return true;
  const double cx = b.CenterX(), cy = b.CenterY();
  for (const PowerField& f : power) {
    if (f.Owner == b.OwnerID && std::hypot(cx - f.X, cy - f.Y) <= kPowerRadius) return true;
  }
  return false;
}

// Order execution: only walking orders are carried out so far. A move order ends once the unit
// arrives or finds no way on; the other orders wait for their rules.
void World::executeOrder(uint64_t id, double dt) {
  const auto u = Units.find(id);
  if (u == Units.end() || !standing.contains(id)) return;
  const auto c = Commands.find(id);
  if (c == Commands.end() || c->second.Type != command::CommandType::Move) return;
  Advance a = advanceOrder(u->second, c->second, dt);
  if (a.done || !a.going) {
    Commands.erase(id);
    return;
  }
  c->second = std::move(a.order);
}

}  // namespace corv::world
