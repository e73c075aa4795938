// Timed effects on units (slow, venom, mark, overclock): laying them by hits and casts, running
// them down each step, and the ability cooldowns.
//
// A unit carries at most one effect of each type. A second hit or cast of the same kind only
// strengthens or lengthens the one it has, so slows and poisons never stack.
#include <algorithm>
#include <iterator>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

const std::vector<ability::Effect>& World::EffectsOn(uint64_t unitID) const {
  static const std::vector<ability::Effect> kNone;
  const auto it = effects.find(unitID);
  return it == effects.end() ? kNone : it->second;
}

void World::RestoreEffects(std::map<uint64_t, std::vector<ability::Effect>> m) { effects = std::move(m); }

void World::applyEffect(uint64_t id, ability::AbilityType k, double remaining, double power, double accrued) {
  // A unit killed earlier in this step still takes the effect; it is dropped with the unit.
  if (!Units.contains(id)) return;
  std::vector<ability::Effect>& list = effects[id];
  for (ability::Effect& e : list) {
    if (e.Type != k) continue;
    e.Power = std::max(e.Power, power);
    e.Remaining = std::max(e.Remaining, remaining);
    return;
  }
  list.push_back(ability::Effect{k, remaining, power, accrued});
}

void World::applyOnHit(const unit::Unit& u, const unit::CombatTarget& t) {
  const std::optional<ability::Effect> e = ability::OnHit(u.Type);
  if (!e) return;
  if (!Units.contains(t.GetID())) return;  // structures carry no effects
  double power = e->Power;
  if (const auto lv = Upgrades.find(u.OwnerID); lv != Upgrades.end()) {
    power += upgrade::VenomBonus(lv->second, u.Type);
  }
  applyEffect(t.GetID(), e->Type, e->Remaining, power, e->accrued);
}

void World::tickEffects(double dt) {
  for (auto& [id, u] : Units) {
    if (u.Revealed > 0) u.Revealed -= dt;
  }
  if (effects.empty()) return;
  for (auto it = effects.begin(); it != effects.end();) {
    const auto uit = Units.find(it->first);
    if (uit == Units.end() || !uit->second.Alive) {
      it = effects.erase(it);
      continue;
    }
    unit::Unit& u = uit->second;
    std::vector<ability::Effect>& list = it->second;
    for (ability::Effect& e : list) {
      // Venom hurts in whole hit points; nobody is credited for a unit it kills.
      const int n = e.Drain(dt);
      if (n > 0) u.TakeDamage(n);
    }
    std::erase_if(list, [](const ability::Effect& e) { return !(e.Remaining > 0); });
    if (list.empty()) {
      it = effects.erase(it);
    } else {
      ++it;
    }
  }
}

void World::tickCooldowns(double dt) {
  if (!Cooldowns) return;
  for (auto it = Cooldowns->begin(); it != Cooldowns->end();) {
    it->second -= dt;
    it = it->second > 0 ? std::next(it) : Cooldowns->erase(it);
  }
}

}  // namespace corv::world
