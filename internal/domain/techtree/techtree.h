// The tech tree: what each unit and building type requires, whether a player's completed buildings
// meet it, a unit type's tier, and what a building opens up.
#pragma once

#include <span>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"

namespace corv::techtree {

// A requirement: every listed building type present, and at least HQs headquarters when HQs is 2
// or more (0 otherwise).
struct TechReqs {
  std::vector<building::BuildingType> Buildings;
  int HQs = 0;
};

// A type no player can ever own: the requirement of a building type outside the tables.
inline constexpr building::BuildingType Impossible = static_cast<building::BuildingType>(-1);

// What training unit type u requires; nothing for a type outside the table.
TechReqs GetTechReqs(unit::UnitType u);
// What placing building type b requires; an unknown type requires the impossible.
TechReqs BuildReqs(building::BuildingType b);

// Whether a player whose completed, alive buildings are `have` (one entry per building) meets r.
bool CanTrain(const TechReqs& r, std::span<const building::BuildingType> have);
bool CanBuild(building::BuildingType b, std::span<const building::BuildingType> have);

// 0 for workers and first-factory units, 1 for lab units, 2 for tier-2 units and the capitals.
int Tier(unit::UnitType u);

// What a building type opens up.
struct Unlocks {
  std::vector<unit::UnitType> Units;              // ascending
  std::vector<building::BuildingType> Buildings;  // in build-menu order
};
Unlocks UnlockedBy(building::BuildingType b);

// The headquarters type of a race (building::RolesFor: the Vavuzoviv's for any unknown race).
building::BuildingType HQOf(unit::Race r);
// The building that opens a race's tier 2: its tier-2 units need it, and so does every upgrade of
// the race from its second level on (building::RolesFor: the Vavuzoviv's for any unknown race).
building::BuildingType Tier2Of(unit::Race r);

}  // namespace corv::techtree
