// Researchable upgrades: their definitions, a player's levels, and the rules that turn levels into
// numbers. The definition table is fixed at compile time and only read.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"

namespace corv::upgrade {

// Six upgrades per faction.
enum class UpgradeType : int {
  BarbedSilk = 0,
  Neurotoxin = 1,
  ChitinPlating = 2,
  SilkSurge = 3,
  PheromoneAura = 4,
  Symbiosis = 5,
  MembraneHardening = 6,
  RapidResponse = 7,
  AntibodyPotency = 8,
  EfficientClotting = 9,
  CellularMemory = 10,
  Apoptosis = 11,
  HardenedAlloy = 12,
  ArcConductors = 13,
  TurboFirmware = 14,
  OptimizedDrilling = 15,
  NaniteRepair = 16,
  SwarmProtocols = 17,
};

// Number of upgrade types.
inline constexpr int NumUpgradeTypes = 18;

// The definition's name; "Unknown Upgrade" for a type without one.
std::string_view String(UpgradeType k);

// What an upgrade is: its faction, where it is researched, and the first level's price and time.
struct Definition {
  std::string_view Name;
  unit::Race Race = unit::Race::Rivuziva;
  building::BuildingType ResearchedAt = building::BuildingType::EggSac;  // the only place that researches it
  resource::Cost Cost;                                                   // price of the first level
  double Time = 0;                                                       // seconds for the first level
  int MaxLevel = 0;

  // Price of raising level L to L+1: (L+1) times the first level's price.
  resource::Cost CostAt(int L) const;
  // Seconds to raise level L to L+1: each level takes half the first level's time longer.
  double TimeAt(int L) const;
  // The extra building needed to raise level L: the faction's tier-2 building from level 1 on.
  std::optional<building::BuildingType> RequiresAt(int L) const;
};

// Types 0-17 in ascending order.
std::span<const UpgradeType> All();
std::optional<Definition> DefinitionFor(UpgradeType k);
// The upgrades researched at building type b, ascending.
std::span<const UpgradeType> ResearchableAt(building::BuildingType b);

// One upgrade's state for one player.
struct UpgradeStatus {
  int Level = 0;        // levels researched so far
  double Research = 0;  // reset to 0 when a level is granted; progress lives in the research job
};

// One player's upgrade levels. A missing type is level 0.
using Levels = std::map<UpgradeType, UpgradeStatus>;

// The level of k, 0 when absent.
int level(const Levels& levels, UpgradeType k);

// Raises a unit type's stats by the player's levels, in place.
void ApplyUpgrades(const Levels& levels, unit::Stats& s, unit::UnitType t);

// Harvest factor of a race: 1 unless its harvest upgrade is researched.
double HarvestMultiplier(const Levels& levels, unit::Race race);
// Extra venom damage per second of a Fangboi.
double VenomBonus(const Levels& levels, unit::UnitType t);
// Share of dealt damage a Tardigrade heals back.
double LifestealFraction(const Levels& levels, unit::UnitType t);
// Extra chain-lightning jumps of a Zapper.
int ChainJumpBonus(const Levels& levels, unit::UnitType t);
// Hit points per second that every Vavuzoviv unit regains.
double RegenPerSecond(const Levels& levels, unit::Race race);

}  // namespace corv::upgrade
