// Auras: a unit that carries one (the B-Cell) pulses around itself, healing wounded allies and
// hurting enemy units. The pulse shares the unit's weapon timer, so it and the unit's own attacks
// keep one rhythm.
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

void World::pulseAuras(double /*dt*/) {
  const IDList ids = sortedUnitIDs();
  for (const uint64_t id : *ids) {
    const auto it = Units.find(id);
    if (it == Units.end() || !it->second.Alive) continue;
    unit::Unit& u = it->second;
    const std::optional<ability::Aura> a = ability::AuraFor(u.Type);
    if (!a) continue;
    combat::AttackState& timer = AttackStates[id];
    // A pulse that touches nobody leaves the timer at 0, so the aura fires the moment a wounded
    // ally or an enemy comes into reach.
    if (timer.CooldownLeft <= 0 && emitPulse(u, a->Heal, a->Damage, a->Radius)) timer.Reset(a->Interval);
  }
}

bool World::emitPulse(unit::Unit& u, int heal, int damage, double radius) {
  const auto [cx, cy] = u.Center();
  bool any = false;
  targetsIndex().forEachWithin(
      [&](const unit::CombatTarget& e, double /*dist*/) {
        if (e.GetID() == u.ID) return;
        const auto it = Units.find(e.GetID());
        if (it == Units.end() || &it->second != &e || !it->second.Alive) return;  // structures are spared
        unit::Unit& t = it->second;
        if (t.OwnerID == u.OwnerID) {
          if (heal >= 1 && t.HP < t.MaxHP) {
            t.Heal(heal);
            any = true;
          }
        } else if (damage >= 1) {
          strikeCrediting(u, damage, t);
          if (!CombatEvents) CombatEvents.emplace();
          CombatEvents->push_back(
              state::CombatEvent{static_cast<uint16_t>(u.ID), static_cast<uint16_t>(t.ID)});
          any = true;
        }
      },
      cx, cy, radius);
  return any;
}

}  // namespace corv::world
