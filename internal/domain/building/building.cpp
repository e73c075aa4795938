#include "internal/domain/building/building.h"

#include <array>

#include "internal/domain/state/dirty.h"

namespace corv::building {
namespace {

using unit::DamageType;
using unit::Race;
using unit::UnitType;

constexpr std::array<std::string_view, NumBuildingTypes> kNames = {
    "Egg Sac",        "Silk Mill",      "Venom Gland",   "Web Trap",        "Cocoon Cluster",
    "Silk Extractor", "Nerve Ganglion", "Spitter Nest",  "Bone Marrow",     "Stem Cell Cluster",
    "Antibody Lab",   "Clot Barricade", "Capillary Hub", "Hemoglobin Pump", "Lymph Node",
    "Thymus",         "Foundry",        "Assembly Line", "R&D Bay",         "Firewall",
    "Battery Bank",   "Drill Rig",      "Server Rack",   "Antenna",
};

constexpr BuildingStats Plain(int hp, int size, int supply, double time, double sight, int race) {
  BuildingStats s;
  s.MaxHP = hp;
  s.Width = size;
  s.Height = size;
  s.SupplyProvided = supply;
  s.BuildTime = time;
  s.Sight = sight;
  s.Race = static_cast<Race>(race);
  return s;
}

constexpr BuildingStats Detector(BuildingStats s) {
  s.Detects = true;
  return s;
}

constexpr BuildingStats Armed(BuildingStats s, int attack, double range, double cooldown, DamageType d,
                              bool air) {
  s.Attack = attack;
  s.AttackRange = range;
  s.Cooldown = cooldown;
  s.Damage = d;
  s.TargetsGround = true;
  s.TargetsAir = air;
  return s;
}

// clang-format off
constexpr std::array<BuildingStats, NumBuildingTypes> kStats = {{
    //    HP  size supply time sight race
    Plain(500, 128, 10, 60, 180, 0),                                              // Egg Sac
    Plain(300,  96,  0, 40, 120, 0),                                              // Silk Mill
    Plain(250,  64,  0, 35, 100, 0),                                              // Venom Gland
    Armed(Plain(200, 64, 0, 20, 90, 0), 22, 115, 1.3, DamageType::Explosive, false),  // Web Trap
    Plain(150,  64,  8, 25,  80, 0),                                              // Cocoon Cluster
    Plain(200,  64,  0, 30,  80, 0),                                              // Silk Extractor
    Detector(Plain(250, 96, 0, 45, 180, 0)),                                      // Nerve Ganglion
    Armed(Plain(300, 64, 0, 25, 130, 0), 30, 125, 1.2, DamageType::Explosive, true),  // Spitter Nest
    Plain(600, 128, 10, 65, 180, 1),                                              // Bone Marrow
    Plain(350,  96,  0, 45, 120, 1),                                              // Stem Cell Cluster
    Plain(300,  96,  0, 40, 100, 1),                                              // Antibody Lab
    Armed(Plain(400, 64, 0, 15, 80, 1), 13, 110, 0.9, DamageType::Normal, false),    // Clot Barricade
    Plain(200,  64,  8, 25,  80, 1),                                              // Capillary Hub
    Plain(250,  64,  0, 30,  80, 1),                                              // Hemoglobin Pump
    Detector(Plain(200, 64, 0, 35, 180, 1)),                                      // Lymph Node
    Plain(350,  96,  0, 50, 120, 1),                                              // Thymus
    Plain(500, 128, 10, 60, 180, 2),                                              // Foundry
    Plain(300,  96,  0, 40, 120, 2),                                              // Assembly Line
    Plain(250,  96,  0, 35, 100, 2),                                              // R&D Bay
    Armed(Plain(300, 64, 0, 15, 90, 2), 15, 115, 0.8, DamageType::Concussive, false),  // Firewall
    Plain(150,  64,  8, 20,  80, 2),                                              // Battery Bank
    Plain(200,  64,  0, 30,  80, 2),                                              // Drill Rig
    Plain(200,  64,  0, 45, 100, 2),                                              // Server Rack
    Detector(Plain(150, 64, 0, 30, 180, 2)),                                      // Antenna
}};
// clang-format on

// Prices by slot within the faction; the Vavuzoviv tier-2 building and detector swap slots 6 and 7.
constexpr std::array<resource::Cost, NumBuildingTypes> kCosts = {{
    {400, 0}, {150, 0}, {150, 50}, {75, 0}, {75, 0}, {100, 0}, {125, 50}, {150, 75},  // Rivuziva
    {400, 0}, {150, 0}, {150, 50}, {75, 0}, {75, 0}, {100, 0}, {125, 50}, {150, 75},  // Rirudi Viruzezo
    {400, 0}, {150, 0}, {150, 50}, {75, 0}, {75, 0}, {100, 0}, {150, 75}, {125, 50},  // Vavuzoviv
}};

using B = BuildingType;
constexpr BuildingType kMenus[3][8] = {
    {B::EggSac, B::CocoonCluster, B::SilkMill, B::VenomGland, B::WebTrap, B::SilkExtractor, B::NerveGanglion,
     B::SpitterNest},
    {B::BoneMarrow, B::CapillaryHub, B::StemCellCluster, B::AntibodyLab, B::ClotBarricade, B::HemoglobinPump,
     B::LymphNode, B::Thymus},
    {B::Foundry, B::BatteryBank, B::AssemblyLine, B::RAndDBay, B::Firewall, B::DrillRig, B::Antenna,
     B::ServerRack},
};

// The roles by faction, in race order; the worker comes from the unit table.
constexpr std::array<Roles, 3> kRoles = {{
    {.HQ = B::EggSac,
     .Barracks = B::SilkMill,
     .Supply = B::CocoonCluster,
     .Tech = B::VenomGland,
     .Defense = B::WebTrap,
     .Extractor = B::SilkExtractor,
     .Detector = B::NerveGanglion,
     .Advanced = B::NerveGanglion,
     .Combat = UnitType::Spiderling},
    {.HQ = B::BoneMarrow,
     .Barracks = B::StemCellCluster,
     .Supply = B::CapillaryHub,
     .Tech = B::AntibodyLab,
     .Defense = B::ClotBarricade,
     .Extractor = B::HemoglobinPump,
     .Detector = B::LymphNode,
     .Advanced = B::Thymus,
     .Combat = UnitType::Phagocyte},
    {.HQ = B::Foundry,
     .Barracks = B::AssemblyLine,
     .Supply = B::BatteryBank,
     .Tech = B::RAndDBay,
     .Defense = B::Firewall,
     .Extractor = B::DrillRig,
     .Detector = B::Antenna,
     .Advanced = B::ServerRack,
     .Combat = UnitType::Clanker},
}};

// How close to 1 construction progress must come to count as complete.
constexpr double kDoneMargin = 1e-9;

bool Known(BuildingType t) { return static_cast<int>(t) >= 0 && static_cast<int>(t) < NumBuildingTypes; }

}  // namespace

std::string_view String(BuildingType t) {
  return Known(t) ? kNames[static_cast<int>(t)] : "Unknown Building";
}

BuildingStats StatsFor(BuildingType t) { return Known(t) ? kStats[static_cast<int>(t)] : BuildingStats{}; }

resource::Cost CostFor(BuildingType t) {
  return Known(t) ? kCosts[static_cast<int>(t)] : resource::Cost{100, 0};
}

bool IsHQ(BuildingType t) { return t == B::EggSac || t == B::BoneMarrow || t == B::Foundry; }

bool IsExtractor(BuildingType t) {
  return t == B::SilkExtractor || t == B::HemoglobinPump || t == B::DrillRig;
}

bool IsProducer(BuildingType t) {
  return IsHQ(t) || t == B::SilkMill || t == B::StemCellCluster || t == B::AssemblyLine;
}

std::optional<resource::ResourceType> ExtractsFrom(BuildingType t) {
  if (IsExtractor(t)) return resource::ResourceType::Biomass;
  return std::nullopt;
}

std::span<const BuildingType> TypesForRace(Race r) { return kMenus[static_cast<size_t>(unit::PlayedAs(r))]; }

Roles RolesFor(Race r) {
  const Race played = unit::PlayedAs(r);
  Roles out = kRoles[static_cast<size_t>(played)];
  out.Worker = unit::WorkerOf(played);
  return out;
}

bool CanProduce(BuildingType b, UnitType u) {
  const int bi = static_cast<int>(b);
  const int ui = static_cast<int>(u);
  if (!Known(b) || ui < 0 || ui >= unit::NumUnitTypes) return false;
  if (kStats[bi].Race != unit::RaceFor(u)) return false;
  // Headquarters train their faction's worker; the factories train everything else of it.
  if (IsHQ(b)) return unit::IsWorker(u);
  if (b == B::SilkMill || b == B::StemCellCluster || b == B::AssemblyLine) return !unit::IsWorker(u);
  return false;
}

void Building::BuildTick(double dt) {
  if (BuildTime <= 0 || IsComplete()) return;
  BuiltPercent += dt / BuildTime;
  // Summing dt/BuildTime step by step drifts below the exact total (800 steps of 0.05 s toward
  // 40 s sum to 0.99999999999998), which would finish the building one step late. Progress within
  // a hair of 1 counts as done; a single step's share is always far larger than that margin.
  if (BuiltPercent > 1 - kDoneMargin) BuiltPercent = 1;
  DirtyMask |= state::DirtyMoved;
}

bool Building::CanTarget(const unit::CombatTarget& t) const {
  const BuildingStats s = StatsFor(Type);
  if (s.Attack <= 0) return false;
  return t.IsFlying() ? s.TargetsAir : s.TargetsGround;
}

bool Building::TakeDamage(int n) {
  HP -= n;
  if (HP <= 0) {
    HP = 0;
    Alive = false;
  }
  DirtyMask |= state::DirtyHP;
  return !Alive;
}

Building New(uint64_t id, BuildingType t, int owner, double x, double y) {
  const BuildingStats s = StatsFor(t);
  Building b;
  b.ID = id;
  b.Type = t;
  b.Race = s.Race;
  b.OwnerID = owner;
  b.X = x;
  b.Y = y;
  b.HP = b.MaxHP = s.MaxHP;
  b.Width = s.Width;
  b.Height = s.Height;
  b.BuiltPercent = 0;
  b.BuildTime = s.BuildTime;
  b.Sight = s.Sight;
  b.Alive = true;
  b.DirtyMask = state::DirtyNew;
  return b;
}

}  // namespace corv::building
