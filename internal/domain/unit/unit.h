// Unit types and their static data (names, roles, stats), the record of one living unit, the
// targeting interface that units and buildings share, damage-type factors and veterancy.
//
// The tables are fixed at compile time and only read; every look-up is allocation-free and may be
// made from any thread. A Unit belongs to its world and is touched only under the world owner's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "internal/domain/resource/resource.h"

namespace corv::unit {

// Unit types 0-32: 0-9 Rivuziva, 10-19 Rirudi Viruzezo, 20-29 Vavuzoviv, 30-32 the three capitals.
enum class UnitType : int {
  Mite = 0,
  Spiderling = 1,
  Spinnerette = 2,
  Fangboi = 3,
  TrapDoor = 4,
  DaddyLongLegs = 5,
  Widow = 6,
  BroodMother = 7,
  TickRider = 8,
  Tardigrade = 9,
  Platelet = 10,
  Phagocyte = 11,
  TCell = 12,
  Macrophage = 13,
  Neutrophil = 14,
  Dendritic = 15,
  BCell = 16,
  WhiteBloodCell = 17,
  NaturalKiller = 18,
  MastCell = 19,
  Wrenchling = 20,
  Clanker = 21,
  Buzzer = 22,
  Zapper = 23,
  Bugbot = 24,
  CtrlAltDelete = 25,
  Overclocked = 26,
  Mainframe = 27,
  GreyGoo = 28,
  Selfwright = 29,
  Goliath = 30,
  Erythrocyte = 31,
  Dreadnought = 32,
};

// Number of unit types.
inline constexpr int NumUnitTypes = 33;

// The three factions.
enum class Race : int {
  Rivuziva = 0,
  RirudiViruzezo = 1,
  Vavuzoviv = 2,
};

// Size class, for damage-type factors. Every building is Large.
enum class SizeClass : int {
  Small = 0,
  Medium = 1,
  Large = 2,
};

enum class DamageType : int {
  Normal = 0,
  Concussive = 1,
  Explosive = 2,
};

// Veterancy.
enum class Rank : int {
  Regular = 0,
  Veteran = 1,
  Elite = 2,
};

// Display name; "Unknown Unit" outside 0-32.
std::string_view String(UnitType t);
// "Rivuziva", "Rirudi Viruzezo", "Vavuzoviv"; "Unknown" for anything else.
std::string_view String(Race r);
// "Veteran", "Elite", or empty.
std::string_view String(Rank r);

// Everything fixed about a unit type.
struct Stats {
  int MaxHP = 0;
  double Speed = 0;        // world units per second
  int Attack = 0;          // damage of one hit before factors and armour; 0 = does not attack
  double AttackRange = 0;  // edge to edge
  int Width = 0;
  int Height = 0;
  double Cooldown = 0;  // seconds between hits
  int Supply = 0;
  int MaxCargo = 0;  // workers only
  double Sight = 0;
  int CostEnergy = 0;
  int CostBiomass = 0;
  double BuildTime = 0;  // training time in seconds
  unit::Race Race = unit::Race::Rivuziva;
  SizeClass Size = SizeClass::Small;
  int Armor = 0;
  DamageType Damage = DamageType::Normal;
  bool Flying = false;
  bool TargetsGround = false;
  bool TargetsAir = false;
  double SplashRadius = 0;  // 0 = no splash
  int DeathDamage = 0;      // blast when it dies; 0 = none
  double DeathRadius = 0;
  bool Cloaks = false;
  bool Detects = false;

  friend bool operator==(const Stats&, const Stats&) = default;
};

// The stats of a unit type with its flying, blast and sight profiles merged in; all zero for an
// unknown type.
Stats StatsFor(UnitType t);

// Price of a unit type.
resource::Cost Cost(UnitType t);
// Energy plus biomass price.
int Value(UnitType t);
Race RaceFor(UnitType t);
// One-line role for tooltips; empty for an unknown type.
std::string_view Role(UnitType t);
// The types of a race in ascending order: its ten units and its capital.
std::span<const UnitType> TypesForRace(Race r);
// The faction a race value plays as: itself for the three factions, the Vavuzoviv for any other
// value, as the build menus and the match set-up already read it (an unknown race from a save or a
// lobby gets a Vavuzoviv base). Every per-faction role table reads the race through this.
Race PlayedAs(Race r);
// A faction's worker, the one unit type that mines and builds: Mite, Platelet or Wrenchling; for
// any other race value the worker of PlayedAs(r).
UnitType WorkerOf(Race r);
// Whether t is a faction's worker.
bool IsWorker(UnitType t);
bool IsCapital(UnitType t);

// Veterancy for an experience total: Veteran at the type's value, Elite at three times it.
Rank RankFor(UnitType t, int xp);
// Raises Attack and MaxHP by the rank's bonus (10% Veteran, 20% Elite), halves rounded away from 0.
void ApplyRank(Rank r, Stats& s);
// Damage of one hit after the damage-type factor and armour; at least 1 for any positive attack.
int EffectiveDamage(int attack, DamageType d, SizeClass size, int armor);
// On-screen size of a unit whose footprint is w wide.
double DrawnWidth(double w);
// The share of a splash that reaches an entity dist from its centre: half within half the
// radius, a quarter beyond that up to the radius, none outside it or without a radius.
double SplashFraction(double dist, double radius);

// The victim an eating unit is digesting.
struct Gut {
  UnitType Type = UnitType::Mite;
  int Owner = 0;
  int HP = 0;       // the victim's hit points when swallowed
  double Left = 0;  // seconds of digestion left
  double Total = 0;

  // The digested fraction, 1 - Left/Total; 0 when Total is not positive.
  double Digested() const;
};

// Digested fraction of a possibly missing gut: 0 when there is none.
inline double Digested(const std::optional<Gut>& g) { return g ? g->Digested() : 0; }

// What targeting, visibility and damage need of a unit or a building. Code that must tell the two
// apart tests the concrete kind.
class CombatTarget {
 public:
  virtual ~CombatTarget() = default;
  virtual std::pair<double, double> Center() const = 0;
  virtual int GetArmor() const = 0;
  virtual int GetHP() const = 0;
  virtual double GetHeight() const = 0;
  virtual uint64_t GetID() const = 0;
  virtual int GetMaxHP() const = 0;
  virtual int GetOwnerID() const = 0;
  virtual SizeClass GetSize() const = 0;
  virtual double GetWidth() const = 0;
  virtual double GetX() const = 0;
  virtual double GetY() const = 0;
  virtual bool IsAlive() const = 0;
  virtual bool IsCloaked() const = 0;
  virtual bool IsFlying() const = 0;
  // Subtracts n hit points; returns whether the target is dead afterwards.
  virtual bool TakeDamage(int n) = 0;

 protected:
  CombatTarget() = default;
  CombatTarget(const CombatTarget&) = default;
  CombatTarget& operator=(const CombatTarget&) = default;
};

// One living unit. Fields are saved under these names, in this order.
class Unit final : public CombatTarget {
 public:
  uint64_t ID = 0;
  UnitType Type = UnitType::Mite;
  unit::Race Race = unit::Race::Rivuziva;
  int OwnerID = 0;
  double X = 0;  // top-left corner
  double Y = 0;
  int HP = 0;
  int MaxHP = 0;
  double Speed = 0;      // after timed effects and terrain
  double BaseSpeed = 0;  // after upgrades, before temporary changes
  int Attack = 0;        // with upgrades, rank and KillBonus
  double Range = 0;      // edge to edge
  double Width = 0;
  double Height = 0;
  int MaxCargo = 0;
  resource::ResourceType CargoType = resource::ResourceType::Energy;
  int CargoAmount = 0;
  double Sight = 0;
  bool Alive = false;
  SizeClass Size = SizeClass::Small;
  int Armor = 0;
  DamageType Damage = DamageType::Normal;
  bool Flying = false;
  bool TargetsGround = false;
  bool TargetsAir = false;
  bool Cloaked = false;  // the type cloaks; hidden while Revealed is not positive
  bool Detects = false;
  double Revealed = 0;  // seconds it shows although cloaked
  int KillBonus = 0;
  std::optional<unit::Gut> Gut;
  int XP = 0;
  bool Replicated = false;
  double SinceHit = 0;  // seconds since it last lost hit points
  double StillFor = 0;  // seconds it has stood still
  bool Braced = false;
  uint8_t DirtyMask = 0;

  std::pair<double, double> Center() const override { return {X + Width / 2, Y + Height / 2}; }
  int GetArmor() const override { return Armor; }
  int GetHP() const override { return HP; }
  double GetHeight() const override { return Height; }
  uint64_t GetID() const override { return ID; }
  int GetMaxHP() const override { return MaxHP; }
  int GetOwnerID() const override { return OwnerID; }
  SizeClass GetSize() const override { return Size; }
  double GetWidth() const override { return Width; }
  double GetX() const override { return X; }
  double GetY() const override { return Y; }
  bool IsAlive() const override { return Alive; }
  bool IsCloaked() const override { return Cloaked && Revealed <= 0; }
  bool IsFlying() const override { return Flying; }
  // Any damage resets SinceHit; hit points stop at 0, which kills. The hit-point bit is set even
  // for a hit of 0.
  bool TakeDamage(int n) override;

  unit::Rank Rank() const { return RankFor(Type, XP); }
  // Whether this unit's weapon reaches t's layer (air or ground).
  bool CanTarget(const CombatTarget& t) const;
  // Edge-to-edge distance to t: to another unit's body, or to a structure's rectangle.
  double DistanceTo(const CombatTarget& t) const;
  // From this unit's centre to t's rectangle, less half its width and a 16-unit allowance.
  double distanceToStructure(const CombatTarget& t) const;
  // Whether t is within reach; short-reach fighters also reach any unit their drawn body touches.
  bool InRange(const CombatTarget& t) const;
  void Heal(int n);
  void Move(double x, double y);
  void Clean() { DirtyMask = 0; }
};

// A fresh unit of type t at top-left (x, y) with the type's stats; upgrades and rank come later.
Unit New(uint64_t id, UnitType t, int owner, double x, double y);

}  // namespace corv::unit
