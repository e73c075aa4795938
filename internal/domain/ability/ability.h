// Active abilities, the aura, on-hit effects, the timed-effect record and its readers, the chain
// lightning and self-damage markers, and the Grey Goo replication rule. Tables are fixed at compile
// time and only read.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"

namespace corv::ability {

// Types 2-8 are the active abilities; Venom, Slow, MarkTarget and Overclock also type timed effects.
enum class AbilityType : int {
  Venom = 0,
  Slow = 1,
  WebSnare = 2,
  SpawnBrood = 3,
  AntibodySurge = 4,
  MarkTarget = 5,
  Repair = 6,
  Overclock = 7,
  SpinCanopy = 8,
};

// One unit type's active ability.
struct Active {
  AbilityType Type = AbilityType::Venom;
  std::string_view Name;
  std::string_view Hotkey;  // one capital letter
  double Cooldown = 0;
  double CastRange = 0;  // above 0: aimed at a point within this distance of the caster's centre
  double Radius = 0;
  double Duration = 0;
  double Power = 0;  // meaning depends on the ability
  resource::Cost Cost;
  std::string_view Blurb;  // tooltip text

  bool NeedsTarget() const { return CastRange > 0; }
};

// The active ability of unit type t, if it has one.
std::optional<Active> ActiveFor(unit::UnitType t);

// A passive pulse around a unit that heals allies and hurts enemies.
struct Aura {
  double Radius = 0;
  int Heal = 0;
  int Damage = 0;
  double Interval = 0;  // seconds between pulses
};

std::optional<Aura> AuraFor(unit::UnitType t);
bool HasAura(unit::UnitType t);

// A timed status on a unit; at most one per type per unit.
struct Effect {
  AbilityType Type = AbilityType::Venom;
  double Remaining = 0;  // seconds
  double Power = 0;
  // Venom damage earned but not yet dealt: the fraction of a hit point carried to the next step.
  double accrued = 0;

  // Runs the effect down by dt and returns the whole hit points of venom that fall due.
  int Drain(double dt);
};

// The effect a hit by attacker type t lays on a unit it strikes.
std::optional<Effect> OnHit(unit::UnitType t);

// Speed factor from the strongest slow: 1 - its Power; 1 without one.
double SlowFactor(std::span<const Effect> effects);
// Extra damage share from the strongest mark; 0 without one.
double Vulnerability(std::span<const Effect> effects);
// Attack-rate factor: 1 plus the summed power of every overclock.
double HasteFactor(std::span<const Effect> effects);

// How an attacker's lightning jumps on from the target it struck.
struct ChainProfile {
  int Jumps = 0;     // before upgrades
  double Reach = 0;  // from the last target struck to the next
  double Share = 0;  // of the attacker's Attack, rounded down, per jump
};

std::optional<ChainProfile> ChainFor(unit::UnitType t);
// Whether an attacker type hurts itself with every hit it makes.
bool Recoil(unit::UnitType t);

// When a Grey Goo that has not copied itself yet kills a Rivuziva or Rirudi Viruzezo unit, marks the
// killer and returns the template of its copy: a Grey Goo of the killer's owner at the victim's
// top-left corner, ID 0, already marked. The caller spawns it if supply allows.
std::optional<unit::Unit> HandleGreyGooReplication(unit::Unit& killer, const unit::Unit& victim);

}  // namespace corv::ability
