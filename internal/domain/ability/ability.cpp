/*
 * Looks up the ability, aura, on-hit and chain data of a unit type, and turns the timed effects on
 * a unit into plain factors. The lookups return copies of constants, or nothing for a type without
 * an entry. An Effect made by OnHit is run down by Drain, while the factor functions just read a
 * list of effects. Grey Goo replication is the one rule here that changes a unit.
 */
#include "internal/domain/ability/ability.h"

#include <algorithm>

namespace corv::ability {
namespace {

using unit::UnitType;

// clang-format off
constexpr Active kWebSnare{AbilityType::WebSnare, "Web Snare", "E", 20, 240, 80, 2.2, 0.85, {0, 0},
                           "slows everything caught in it to a crawl"};
// The numbers are, in order, cooldown, cast range, radius, duration and power, then the cost. They
// are positional, so a new field in Active must not shift them.
constexpr Active kSpinCanopy{AbilityType::SpinCanopy, "Spin Canopy", "F", 45, 220, 180, 25, 0, {0, 25},
                             "strings a web overhead: your units beneath are hidden from anyone not "
                             "under it, and enemy flyers over it are slowed"};
// A cast range of 0 makes NeedsTarget false, so no point has to be chosen.
constexpr Active kSpawnBrood{AbilityType::SpawnBrood, "Spawn Brood", "R", 60, 0, 0, 0, 1, {70, 35},
                             "hatches a spiderling"};
constexpr Active kAntibodySurge{AbilityType::AntibodySurge, "Antibody Surge", "E", 25, 0, 150, 0, 35, {0, 0},
                                "heals nearby allies"};
// As Vulnerability reads it, a power of 0.3 is 30% extra damage.
constexpr Active kMarkTarget{AbilityType::MarkTarget, "Mark Target", "R", 18, 280, 70, 8, 0.3, {0, 0},
                             "marked enemies take more damage"};
constexpr Active kRepair{AbilityType::Repair, "Repair", "E", 14, 160, 0, 0, 45, {0, 0},
                         "patches a structure or machine"};
// HasteFactor turns the power of 0.7 into a rate of 1.7.
constexpr Active kOverclock{AbilityType::Overclock, "Overclock", "R", 22, 0, 0, 6, 0.7, {0, 0},
                            "fires far faster, at the cost of its own frame"};
// clang-format on

constexpr Aura kBCellAura{56, 8, 6, 2};

// Every Zapper hit jumps once more to an enemy within 48 of the last one struck, for half damage.
constexpr ChainProfile kZapperChain{1, 48, 0.5};

}  // namespace

std::optional<Active> ActiveFor(UnitType t) {
  switch (t) {
    case UnitType::TrapDoor:
      return kWebSnare;
    case UnitType::Spinnerette:
      return kSpinCanopy;
    case UnitType::BroodMother:
      return kSpawnBrood;
    case UnitType::BCell:
      return kAntibodySurge;
    case UnitType::Dendritic:
      return kMarkTarget;
    case UnitType::Wrenchling:
      return kRepair;
    case UnitType::Overclocked:
      return kOverclock;
    default:
      return std::nullopt;
  }
}

std::optional<Aura> AuraFor(UnitType t) {
  if (t == UnitType::BCell) return kBCellAura;
  return std::nullopt;
}

bool HasAura(UnitType t) { return AuraFor(t).has_value(); }

std::optional<Effect> OnHit(UnitType t) {
  switch (t) {
    case UnitType::Spinnerette:
      return Effect{AbilityType::Slow, 2, 0.2};
    case UnitType::Fangboi:
      return Effect{AbilityType::Venom, 3, 8};
    default:
      return std::nullopt;
  }
}

// Venom of power 8 in steps of 0.05 earns 0.4 a step: two calls return 0, the third reaches 1.2,
// returns 1 and carries 0.2.
int Effect::Drain(double dt) {
  // Capped at the time left, so a long last step deals no extra damage and Remaining does not go
  // below 0.
  const double step = std::min(dt, Remaining);
  Remaining -= step;
  // Comes after the countdown, because the other effects must expire too.
  if (Type != AbilityType::Venom) return 0;
  accrued += Power * step;
  const int n = static_cast<int>(accrued);
  accrued -= n;
  return n;
}

// Slows do not stack: powers 0.2 and 0.5 give 0.5, not 0.4.
double SlowFactor(std::span<const Effect> effects) {
  bool any = false;
  double strongest = 0;
  for (const Effect& e : effects) {
    if (e.Type != AbilityType::Slow) continue;
    if (!any || e.Power > strongest) strongest = e.Power;
    any = true;
  }
  return any ? 1 - strongest : 1;
}

double Vulnerability(std::span<const Effect> effects) {
  bool any = false;
  double strongest = 0;
  for (const Effect& e : effects) {
    if (e.Type != AbilityType::MarkTarget) continue;
    if (!any || e.Power > strongest) strongest = e.Power;
    any = true;
  }
  return strongest;
}

// Unlike the two readers above, this one adds up: powers 0.7 and 0.7 give 2.4.
double HasteFactor(std::span<const Effect> effects) {
  double sum = 0;
  for (const Effect& e : effects) {
    if (e.Type == AbilityType::Overclock) sum += e.Power;
  }
  return 1 + sum;
}

std::optional<ChainProfile> ChainFor(UnitType t) {
  if (t == UnitType::Zapper) return kZapperChain;
  return std::nullopt;
}

bool Recoil(UnitType t) { return t == UnitType::Overclocked; }

std::optional<unit::Unit> HandleGreyGooReplication(unit::Unit& killer, const unit::Unit& victim) {
  // The victim must already be marked dead when this is called.
  if (killer.Type != UnitType::GreyGoo || victim.Alive || killer.Replicated) return std::nullopt;
  if (victim.Race != unit::Race::Rivuziva && victim.Race != unit::Race::RirudiViruzezo) return std::nullopt;
  // Set before the caller tries to spawn the copy, so the single chance is spent even if supply
  // does not allow it.
  killer.Replicated = true;
  unit::Unit copy = unit::New(0, UnitType::GreyGoo, killer.OwnerID, victim.X, victim.Y);
  // Without this mark each copy could replicate in turn and the chain would have no end.
  copy.Replicated = true;
  return copy;
}

}  // namespace corv::ability
