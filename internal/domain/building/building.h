// Building types and their static rows, prices and type predicates, and the record of one structure.
//
// The tables are fixed at compile time and only read; look-ups allocate nothing. A Building belongs
// to its world and is changed only by the thread that steps that world.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"

namespace corv::building {

// Eight structures per faction; the headquarters are 0, 8 and 16.
enum class BuildingType : int {
  EggSac = 0,
  SilkMill = 1,
  VenomGland = 2,
  WebTrap = 3,
  CocoonCluster = 4,
  SilkExtractor = 5,
  NerveGanglion = 6,
  SpitterNest = 7,
  BoneMarrow = 8,
  StemCellCluster = 9,
  AntibodyLab = 10,
  ClotBarricade = 11,
  CapillaryHub = 12,
  HemoglobinPump = 13,
  LymphNode = 14,
  Thymus = 15,
  Foundry = 16,
  AssemblyLine = 17,
  RAndDBay = 18,
  Firewall = 19,
  BatteryBank = 20,
  DrillRig = 21,
  ServerRack = 22,
  Antenna = 23,
};

// Number of building types.
inline constexpr int NumBuildingTypes = 24;

// Display name; "Unknown Building" outside 0-23.
std::string_view String(BuildingType t);

// The fixed row of a building type.
struct BuildingStats {
  int MaxHP = 0;
  int Width = 0;
  int Height = 0;
  int SupplyProvided = 0;  // added to the owner's MaxSupply on completion
  double BuildTime = 0;    // seconds of construction
  double Sight = 0;        // also the detection radius of a detector
  unit::Race Race = unit::Race::Rivuziva;
  int Attack = 0;  // 0 = does not fight
  double AttackRange = 0;
  double Cooldown = 0;
  unit::DamageType Damage = unit::DamageType::Normal;
  bool TargetsGround = false;
  bool TargetsAir = false;
  bool Detects = false;

  friend bool operator==(const BuildingStats&, const BuildingStats&) = default;
};

// The row of t; all zero for a type outside the table.
BuildingStats StatsFor(BuildingType t);
// The price of t; 100 energy for a type outside the table.
resource::Cost CostFor(BuildingType t);
bool IsHQ(BuildingType t);
// The extractors: the buildings that mine biomass (see ExtractsFrom).
bool IsExtractor(BuildingType t);
// Headquarters and the three unit factories: the buildings with a production queue.
bool IsProducer(BuildingType t);
// The resource an extractor mines (biomass), or nothing for every other type.
std::optional<resource::ResourceType> ExtractsFrom(BuildingType t);
// A faction's eight structures in build-menu order; any race but 0 and 1 gets the Vavuzoviv menu.
std::span<const BuildingType> TypesForRace(unit::Race r);
// Whether a structure of type b trains unit type u.
bool CanProduce(BuildingType b, unit::UnitType u);

// A faction's structures and units by the part they play: what the build keys and the command
// card name, and what the computer opponent builds.
struct Roles {
  BuildingType HQ = BuildingType::EggSac;
  BuildingType Barracks = BuildingType::EggSac;
  BuildingType Supply = BuildingType::EggSac;
  BuildingType Tech = BuildingType::EggSac;
  BuildingType Defense = BuildingType::EggSac;
  BuildingType Extractor = BuildingType::EggSac;
  BuildingType Detector = BuildingType::EggSac;
  BuildingType Advanced = BuildingType::EggSac;  // what the faction's top-tier units require
  unit::UnitType Worker = unit::UnitType::Mite;  // unit::WorkerOf
  unit::UnitType Combat = unit::UnitType::Mite;  // the first unit its barracks trains

  friend bool operator==(const Roles&, const Roles&) = default;
};

// The roles of the faction r plays as (unit::PlayedAs): any value but the first two factions gets
// the Vavuzoviv roles.
Roles RolesFor(unit::Race r);

// One structure. Fields are saved under these names, in this order.
class Building final : public unit::CombatTarget {
 public:
  uint64_t ID = 0;
  BuildingType Type = BuildingType::EggSac;
  unit::Race Race = unit::Race::Rivuziva;
  int OwnerID = 0;
  double X = 0;  // top-left corner
  double Y = 0;
  int HP = 0;  // 0 once destroyed
  int MaxHP = 0;
  double Width = 0;
  double Height = 0;
  double BuiltPercent = 0;  // 0 to 1; complete at 1
  double BuildTime = 0;
  double Sight = 0;
  bool Alive = false;
  bool RallySet = false;
  double RallyX = 0;
  double RallyY = 0;
  uint64_t RallyNodeID = 0;  // 0 = none
  double Spread = 0;         // radius of the silk or tissue it lays around itself
  uint8_t DirtyMask = 0;

  // Advances construction by dt seconds; marks progress until complete.
  void BuildTick(double dt);
  bool IsComplete() const { return BuiltPercent >= 1; }
  void Clean() { DirtyMask = 0; }
  double CenterX() const { return X + Width / 2; }
  double CenterY() const { return Y + Height / 2; }
  // Whether this structure's weapon may shoot t at all (it fights, and reaches t's layer).
  bool CanTarget(const unit::CombatTarget& t) const;

  std::pair<double, double> Center() const override { return {CenterX(), CenterY()}; }
  int GetArmor() const override { return 2; }
  int GetHP() const override { return HP; }
  double GetHeight() const override { return Height; }
  uint64_t GetID() const override { return ID; }
  int GetMaxHP() const override { return MaxHP; }
  int GetOwnerID() const override { return OwnerID; }
  unit::SizeClass GetSize() const override { return unit::SizeClass::Large; }
  double GetWidth() const override { return Width; }
  double GetX() const override { return X; }
  double GetY() const override { return Y; }
  bool IsAlive() const override { return Alive; }
  bool IsCloaked() const override { return false; }
  bool IsFlying() const override { return false; }
  // Subtracts n as given (armour is the caller's business); true when dead afterwards.
  bool TakeDamage(int n) override;
};

// A fresh construction site of type t at top-left (x, y), at full hit points.
Building New(uint64_t id, BuildingType t, int owner, double x, double y);

}  // namespace corv::building
