/*
 * Answers tech-tree questions from two constant tables indexed by the numeric value of a unit or
 * building type, so the row order must match those enums. GetTechReqs and BuildReqs turn a row
 * into a requirement, CanTrain checks a requirement against the buildings a player has, and the
 * tier and unlock lookups read the same requirements back. What depends on a race comes from the
 * building module's stats and roles. Nothing is kept between calls.
 */
#include "internal/domain/techtree/techtree.h"

#include <algorithm>
#include <array>

namespace corv::techtree {
namespace {

using building::BuildingType;
using unit::UnitType;
using B = BuildingType;

// One table row; an hqs of 0 makes CanTrain skip the headquarters count.
struct UnitReq {
  BuildingType building;
  int hqs;
};

// The top tier of every faction needs its tier-2 building and a second headquarters.
// clang-format off
constexpr std::array<UnitReq, unit::NumUnitTypes> kUnitReqs = {{
    {B::EggSac, 0},                                                        // Mite
    {B::SilkMill, 0}, {B::SilkMill, 0},                                    // Spiderling, Spinnerette
    {B::VenomGland, 0}, {B::VenomGland, 0}, {B::VenomGland, 0}, {B::VenomGland, 0},  // 3-6
    {B::NerveGanglion, 2}, {B::NerveGanglion, 2}, {B::NerveGanglion, 2},   // 7-9
    {B::BoneMarrow, 0},                                                    // Platelet
    {B::StemCellCluster, 0},                                               // Phagocyte
    {B::AntibodyLab, 0}, {B::AntibodyLab, 0},                              // T-Cell, Macrophage
    {B::StemCellCluster, 0},                                               // Neutrophil
    {B::AntibodyLab, 0}, {B::AntibodyLab, 0},                              // Dendritic, B-Cell
    {B::Thymus, 2}, {B::Thymus, 2}, {B::Thymus, 2},                        // 17-19
    {B::Foundry, 0},                                                       // Wrenchling
    {B::AssemblyLine, 0}, {B::AssemblyLine, 0},                            // Clanker, Buzzer
    {B::RAndDBay, 0}, {B::RAndDBay, 0}, {B::RAndDBay, 0}, {B::RAndDBay, 0},  // 23-26
    {B::ServerRack, 2}, {B::ServerRack, 2}, {B::ServerRack, 2},            // 27-29
    {B::NerveGanglion, 2}, {B::Thymus, 2}, {B::ServerRack, 2},             // the capitals
}};

// Each structure needs one earlier structure of its faction; the headquarters need nothing.
constexpr std::array<int, building::NumBuildingTypes> kBuildReqs = {
    -1, 0, 1, 1, 0, 0, 2, 2,          // Rivuziva
    -1, 8, 9, 9, 8, 8, 10, 10,        // Rirudi Viruzezo
    -1, 16, 17, 17, 16, 16, 18, 18,   // Vavuzoviv
};
// clang-format on

bool Requires(const TechReqs& r, BuildingType b) {
  return std::find(r.Buildings.begin(), r.Buildings.end(), b) != r.Buildings.end();
}

}  // namespace

TechReqs GetTechReqs(UnitType u) {
  const int i = static_cast<int>(u);
  // An unknown unit gets an empty requirement, which CanTrain accepts; BuildReqs does the opposite
  // for an unknown building.
  if (i < 0 || i >= unit::NumUnitTypes) return {};
  return TechReqs{{kUnitReqs[i].building}, kUnitReqs[i].hqs};
}

TechReqs BuildReqs(BuildingType b) {
  const int i = static_cast<int>(b);
  if (i < 0 || i >= building::NumBuildingTypes) return TechReqs{{Impossible}, 0};
  // The -1 of a headquarters row must be caught before the cast below, since it would turn into
  // Impossible and the headquarters could never be built.
  if (kBuildReqs[i] < 0) return {};
  return TechReqs{{static_cast<BuildingType>(kBuildReqs[i])}, 0};
}

bool CanTrain(const TechReqs& r, std::span<const BuildingType> have) {
  for (BuildingType need : r.Buildings) {
    if (need == Impossible) return false;  // never met, whatever the list holds
    if (std::find(have.begin(), have.end(), need) == have.end()) return false;
  }
  if (r.HQs >= 2) {
    // Counts entries, not distinct types, so two of the same headquarters meet a count of 2.
    const auto hqs = std::count_if(have.begin(), have.end(), building::IsHQ);
    if (hqs < r.HQs) return false;
  }
  return true;
}

bool CanBuild(BuildingType b, std::span<const BuildingType> have) { return CanTrain(BuildReqs(b), have); }

int Tier(UnitType u) {
  for (BuildingType b : GetTechReqs(u).Buildings) {
    if (b == B::VenomGland || b == B::AntibodyLab || b == B::RAndDBay) return 1;
    // Comparing with the tier-2 building of the required building's own race lets one test serve
    // all factions, capitals included.
    if (b == Tier2Of(building::StatsFor(b).Race)) return 2;
  }
  return 0;
}

// Reads the tables backwards by testing each unit and building of b's race for b among its
// requirements. Only direct requirements count: building 1 opens 2 and 3, but not 6, which needs
// 2.
Unlocks UnlockedBy(BuildingType b) {
  const unit::Race r = building::StatsFor(b).Race;
  Unlocks out;
  for (UnitType u : unit::TypesForRace(r)) {
    if (Requires(GetTechReqs(u), b)) out.Units.push_back(u);
  }
  for (BuildingType next : building::TypesForRace(r)) {
    if (Requires(BuildReqs(next), b)) out.Buildings.push_back(next);
  }
  return out;
}

BuildingType HQOf(unit::Race r) { return building::RolesFor(r).HQ; }

BuildingType Tier2Of(unit::Race r) { return building::RolesFor(r).Advanced; }

}  // namespace corv::techtree
