// Casting active abilities on a player's order: the checks, the cost and the cooldown, what each
// ability does, and the record of the step's casts that clients draw.
//
// A cast that is refused, or that finds nothing to act on, costs nothing and starts no cooldown.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

using ability::AbilityType;

// The unit a Spawn Brood hatches for each faction.
unit::UnitType broodOf(unit::Race r) {
  switch (r) {
    case unit::Race::RirudiViruzezo:
      return unit::UnitType::Phagocyte;
    case unit::Race::Vavuzoviv:
      return unit::UnitType::GreyGoo;
    default:
      return unit::UnitType::Spiderling;
  }
}

bool within(const unit::Unit& u, double x, double y, double r) {
  const auto [cx, cy] = u.Center();
  return std::hypot(cx - x, cy - y) <= r;
}

}  // namespace

World::AbilityReadiness World::AbilityReady(uint64_t unitID) const {
  const auto it = Units.find(unitID);
  if (it == Units.end() || !it->second.Alive) return {};
  const std::optional<ability::Active> a = ability::ActiveFor(it->second.Type);
  if (!a) return {};
  double left = 0;
  if (Cooldowns) {
    if (const auto c = Cooldowns->find(unitID); c != Cooldowns->end()) left = c->second;
  }
  return {*a, left, true};
}

bool World::UseAbility(int p, uint64_t unitID, uint64_t targetID, double x, double y) {
  const auto it = Units.find(unitID);
  if (it == Units.end() || !it->second.Alive || it->second.OwnerID != p) return false;
  unit::Unit& u = it->second;
  const std::optional<ability::Active> a = ability::ActiveFor(u.Type);
  if (!a) return false;
  if (Cooldowns) {
    if (const auto c = Cooldowns->find(unitID); c != Cooldowns->end() && c->second > 0) return false;
  }
  auto [px, py] = u.Center();
  if (a->NeedsTarget()) {
    // A point that is not a finite number is never within range.
    if (!within(u, x, y, a->CastRange)) return false;
    px = x;
    py = y;
  }
  // A refused order must not leave a resources record behind, so look before making one.
  const auto pr = Players.find(p);
  const resource::PlayerResources have = pr == Players.end() ? resource::PlayerResources{} : pr->second;
  const bool free = a->Cost.Energy == 0 && a->Cost.Biomass == 0;
  if (!free && !have.CanAfford(a->Cost)) return false;
  if (!castAbility(u, targetID, px, py, *a)) return false;
  resource::PlayerResources& r = EnsurePlayer(p);
  if (r.CanAfford(a->Cost)) {
    r.Energy -= a->Cost.Energy;
    r.Biomass -= a->Cost.Biomass;
  }
  if (!Cooldowns) Cooldowns.emplace();
  (*Cooldowns)[unitID] = a->Cooldown;
  if (!AbilityCasts) AbilityCasts.emplace();
  AbilityCasts->push_back(AbilityCast{a->Type, px, py, a->Radius, p});
  return true;
}

void World::renewCasts() {
  if (!AbilityCasts) return;
  const size_t stale = std::min(castsShown, AbilityCasts->size());
  AbilityCasts->erase(AbilityCasts->begin(), AbilityCasts->begin() + static_cast<std::ptrdiff_t>(stale));
  castsShown = 0;
}

bool World::castAbility(unit::Unit& u, uint64_t targetID, double x, double y, const ability::Active& a) {
  const int owner = u.OwnerID;
  switch (a.Type) {
    case AbilityType::WebSnare:
      return applyInRadius(
          owner, false, [&](unit::Unit& t) { applyEffect(t.ID, AbilityType::Slow, a.Duration, a.Power, 0); },
          x, y, a.Radius);
    case AbilityType::SpawnBrood: {
      const unit::UnitType brood = broodOf(u.Race);
      const int supply = unit::StatsFor(brood).Supply;
      const int count = static_cast<int>(a.Power);
      // Copies, because hatching adds units to the map the caster lives in.
      const double cx = u.X, cy = u.Y;
      bool hatched = false;
      for (int j = 0; j < count; ++j) {
        const auto pr = Players.find(owner);
        if (pr == Players.end() || !pr->second.HasSupply(supply)) break;
        pr->second.AllocateSupply(supply);
        SpawnUnit(brood, owner, cx - 14 + 28.0 * j, cy + 40);
        hatched = true;
      }
      return hatched;
    }
    case AbilityType::AntibodySurge:
      return applyInRadius(
          owner, true, [&](unit::Unit& t) { t.Heal(static_cast<int>(a.Power)); }, x, y, a.Radius);
    case AbilityType::MarkTarget:
      return applyInRadius(
          owner, false,
          [&](unit::Unit& t) { applyEffect(t.ID, AbilityType::MarkTarget, a.Duration, a.Power, 0); }, x, y,
          a.Radius);
    case AbilityType::Repair: {
      const int amount = static_cast<int>(a.Power);
      // A named structure of the caster's side is patched wherever it stands.
      if (const auto b = Buildings.find(targetID); b != Buildings.end() && b->second.Alive &&
                                                   b->second.OwnerID == owner &&
                                                   b->second.HP < b->second.MaxHP) {
        b->second.HP = std::min(b->second.HP + amount, b->second.MaxHP);
        return true;
      }
      // Otherwise the most damaged machine near the point; the lower ID wins a tie.
      unit::Unit* best = nullptr;
      for (auto& [id, t] : Units) {
        if (!t.Alive || t.OwnerID != owner || t.HP >= t.MaxHP || !within(t, x, y, a.CastRange)) continue;
        if (best == nullptr || t.MaxHP - t.HP > best->MaxHP - best->HP) best = &t;
      }
      if (best == nullptr) return false;
      best->Heal(amount);
      return true;
    }
    case AbilityType::Overclock:
      applyEffect(u.ID, AbilityType::Overclock, a.Duration, a.Power, 0);
      u.SinceHit = 0;
      u.TakeDamage(10);  // the frame pays for it, and may not survive
      return true;
    case AbilityType::SpinCanopy:
      if (!Canopies) Canopies.emplace();
      Canopies->push_back(Canopy{x, y, a.Radius, owner, a.Duration});
      return true;
    default:
      return false;
  }
}

bool World::applyInRadius(int owner, bool allies, const std::function<void(unit::Unit&)>& fn, double x,
                          double y, double r) {
  bool any = false;
  for (auto& [id, u] : Units) {
    if (!u.Alive || (u.OwnerID == owner) != allies || !within(u, x, y, r)) continue;
    fn(u);
    any = true;
  }
  return any;
}

}  // namespace corv::world
