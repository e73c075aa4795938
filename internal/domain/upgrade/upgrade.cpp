/*
 * Keeps the fixed table of upgrades and turns a player's levels into prices, research times, stat
 * changes and bonus factors. An UpgradeType's number is its row in the table, and the per-building
 * lists are built from the same rows at compile time, so the spans handed out point at static
 * data. The rules read a player's levels through level(), which makes a missing entry count as 0.
 */
#include "internal/domain/upgrade/upgrade.h"

#include <array>

#include "internal/domain/techtree/techtree.h"

namespace corv::upgrade {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;

constexpr Definition Def(std::string_view name, int race, BuildingType at, int energy, int biomass,
                         double time, int maxLevel) {
  Definition d;
  d.Name = name;
  d.Race = static_cast<Race>(race);
  d.ResearchedAt = at;
  d.Cost = {energy, biomass};
  d.Time = time;
  d.MaxLevel = maxLevel;
  return d;
}

using B = BuildingType;
// Row i describes the UpgradeType with value i, so the order must follow the enum: row 6 is
// MembraneHardening. A row in the wrong place gives types each other's name, price and building.
constexpr std::array<Definition, NumUpgradeTypes> kDefinitions = {{
    Def("Barbed Silk", 0, B::VenomGland, 100, 50, 40, 3),
    Def("Neurotoxin", 0, B::VenomGland, 125, 75, 50, 2),
    Def("Chitin Plating", 0, B::NerveGanglion, 150, 100, 60, 3),
    Def("Silk Surge", 0, B::NerveGanglion, 150, 0, 50, 1),
    Def("Pheromone Aura", 0, B::NerveGanglion, 125, 75, 45, 1),
    Def("Symbiosis", 0, B::NerveGanglion, 200, 150, 70, 1),
    Def("Membrane Hardening", 1, B::AntibodyLab, 150, 100, 60, 3),
    Def("Rapid Response", 1, B::AntibodyLab, 100, 50, 40, 1),
    Def("Antibody Potency", 1, B::AntibodyLab, 125, 75, 45, 3),
    Def("Efficient Clotting", 1, B::Thymus, 150, 0, 50, 1),
    Def("Cellular Memory", 1, B::Thymus, 175, 100, 55, 1),
    Def("Apoptosis", 1, B::Thymus, 200, 150, 70, 1),
    Def("Hardened Alloy", 2, B::RAndDBay, 125, 75, 45, 3),
    Def("Arc Conductors", 2, B::RAndDBay, 150, 100, 55, 1),
    Def("Turbo Firmware", 2, B::RAndDBay, 100, 50, 40, 1),
    Def("Optimized Drilling", 2, B::ServerRack, 150, 0, 50, 1),
    Def("Nanite Repair", 2, B::ServerRack, 200, 125, 65, 1),
    Def("Swarm Protocols", 2, B::ServerRack, 175, 100, 55, 1),
}};

constexpr std::array<UpgradeType, NumUpgradeTypes> AllTypes() {
  std::array<UpgradeType, NumUpgradeTypes> out{};
  for (int i = 0; i < NumUpgradeTypes; ++i) out[i] = static_cast<UpgradeType>(i);
  return out;
}
constexpr std::array<UpgradeType, NumUpgradeTypes> kAll = AllTypes();

// The upgrades of each building type, ascending, taken from the definitions.
struct AtBuilding {
  std::array<UpgradeType, NumUpgradeTypes> types{};
  int count = 0;
};
// Files each row under its building in one pass. Rows 0 and 1 both name VenomGland, so that entry
// ends with types 0 and 1 and a count of 2; walking i upwards is what keeps the lists ascending.
constexpr std::array<AtBuilding, building::NumBuildingTypes> CollectByBuilding() {
  std::array<AtBuilding, building::NumBuildingTypes> out{};
  for (int i = 0; i < NumUpgradeTypes; ++i) {
    AtBuilding& at = out[static_cast<int>(kDefinitions[i].ResearchedAt)];
    at.types[at.count++] = static_cast<UpgradeType>(i);
  }
  return out;
}
constexpr std::array<AtBuilding, building::NumBuildingTypes> kByBuilding = CollectByBuilding();

// Guards the table index: an enum based on int can hold numbers such as -1 or 18 that have no row.
bool Known(UpgradeType k) { return static_cast<int>(k) >= 0 && static_cast<int>(k) < NumUpgradeTypes; }

bool Researched(const Levels& levels, UpgradeType k) { return level(levels, k) >= 1; }

}  // namespace

std::string_view String(UpgradeType k) {
  return Known(k) ? kDefinitions[static_cast<int>(k)].Name : "Unknown Upgrade";
}

resource::Cost Definition::CostAt(int L) const { return {(L + 1) * Cost.Energy, (L + 1) * Cost.Biomass}; }

// L is the level already held: with 60 seconds for the first level, L = 0, 1, 2 give 60, 90 and
// 120.
double Definition::TimeAt(int L) const { return (1 + 0.5 * L) * Time; }

std::optional<BuildingType> Definition::RequiresAt(int L) const {
  if (L < 1) return std::nullopt;
  // The answer depends on the faction alone, so ChitinPlating, itself researched at NerveGanglion,
  // gets NerveGanglion back.
  return techtree::Tier2Of(Race);
}

std::span<const UpgradeType> All() { return kAll; }

std::optional<Definition> DefinitionFor(UpgradeType k) {
  if (!Known(k)) return std::nullopt;
  return kDefinitions[static_cast<int>(k)];
}

std::span<const UpgradeType> ResearchableAt(BuildingType b) {
  const int i = static_cast<int>(b);
  if (i < 0 || i >= building::NumBuildingTypes) return {};
  // Only the first count entries are real. The rest are zero, which would read as BarbedSilk.
  return {kByBuilding[i].types.data(), static_cast<size_t>(kByBuilding[i].count)};
}

int level(const Levels& levels, UpgradeType k) {
  auto it = levels.find(k);
  return it == levels.end() ? 0 : it->second.Level;
}

// The race in s picks the branch and t picks the unit within it, so both must describe the same
// unit. Bonuses build on whatever s holds: a second call on the same stats adds them again, so
// start from the base stats.
void ApplyUpgrades(const Levels& levels, unit::Stats& s, UnitType t) {
  using K = UpgradeType;
  switch (s.Race) {
    case Race::Rivuziva:
      s.MaxHP += 10 * level(levels, K::ChitinPlating);
      if (t == UnitType::Spinnerette) s.Attack += 3 * level(levels, K::BarbedSilk);
      if ((t == UnitType::BroodMother || t == UnitType::TickRider) && Researched(levels, K::PheromoneAura)) {
        s.Speed *= 1.15;
      }
      break;
    case Race::RirudiViruzezo:
      s.MaxHP += 15 * level(levels, K::MembraneHardening);
      if (t == UnitType::Neutrophil && Researched(levels, K::RapidResponse)) s.Speed *= 1.15;
      if (t == UnitType::BCell) s.Attack += 3 * level(levels, K::AntibodyPotency);
      if ((t == UnitType::Phagocyte || t == UnitType::TCell) && Researched(levels, K::CellularMemory)) {
        s.AttackRange += 4;
      }
      if (Researched(levels, K::Apoptosis)) {
        s.DeathDamage += 10;
        // A floor, not a sum: a radius of 0 becomes 40 and one of 60 stays 60.
        if (s.DeathRadius < 40) s.DeathRadius = 40;
      }
      break;
    case Race::Vavuzoviv:
      if (t == UnitType::Clanker) s.MaxHP += 25 * level(levels, K::HardenedAlloy);
      if (t == UnitType::Buzzer && Researched(levels, K::TurboFirmware)) s.Speed *= 1.15;
      if (t == UnitType::GreyGoo && Researched(levels, K::SwarmProtocols)) s.Speed *= 1.2;
      break;
  }
}

double HarvestMultiplier(const Levels& levels, Race race) {
  switch (race) {
    case Race::Rivuziva:
      return Researched(levels, UpgradeType::SilkSurge) ? 1.5 : 1;
    case Race::RirudiViruzezo:
      return Researched(levels, UpgradeType::EfficientClotting) ? 1.4 : 1;
    case Race::Vavuzoviv:
      return Researched(levels, UpgradeType::OptimizedDrilling) ? 1.5 : 1;
  }
  // Reached only by a number cast to Race that matches no case; 1 leaves the harvest as it is.
  return 1;
}

double VenomBonus(const Levels& levels, UnitType t) {
  // Grows with the level, 2 then 4, while the bonuses below are the same from level 1 up.
  return t == UnitType::Fangboi ? 2.0 * level(levels, UpgradeType::Neurotoxin) : 0;
}

double LifestealFraction(const Levels& levels, UnitType t) {
  return t == UnitType::Tardigrade && Researched(levels, UpgradeType::Symbiosis) ? 0.25 : 0;
}

int ChainJumpBonus(const Levels& levels, UnitType t) {
  return t == UnitType::Zapper && Researched(levels, UpgradeType::ArcConductors) ? 1 : 0;
}

double RegenPerSecond(const Levels& levels, Race race) {
  return race == Race::Vavuzoviv && Researched(levels, UpgradeType::NaniteRepair) ? 1 : 0;
}

}  // namespace corv::upgrade
