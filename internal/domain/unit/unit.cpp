/*
 * Turns a unit type into its static data and carries out the per-unit combat arithmetic. Separate
 * constant tables for base numbers, layers, blasts and sight are merged at compile time into one
 * stats array, which the price, race and stats look-ups index after a range check. New copies a
 * row of it into a Unit; from then on damage, healing and movement change that record and set bits
 * in DirtyMask. Targeting goes through CombatTarget, and the reach methods ask at run time whether
 * the target is a Unit, because units are measured as circles and everything else as rectangles.
 */
#include "internal/domain/unit/unit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "internal/domain/state/dirty.h"

namespace corv::unit {
namespace {

// Short names that keep the stats rows narrow. R0 to R2 stand for race values 0 to 2, and
// kRaceTypes relies on that order.
constexpr Race R0 = Race::Rivuziva;
constexpr Race R1 = Race::RirudiViruzezo;
constexpr Race R2 = Race::Vavuzoviv;
constexpr SizeClass S = SizeClass::Small;
constexpr SizeClass M = SizeClass::Medium;
constexpr SizeClass L = SizeClass::Large;
constexpr DamageType Nrm = DamageType::Normal;
constexpr DamageType Con = DamageType::Concussive;
constexpr DamageType Exp = DamageType::Explosive;

// Both views point at string literals, so copies of them stay valid for the whole run and cost no
// allocation.
struct Info {
  std::string_view name;
  std::string_view role;
};

// The position in the list is the key: entry i belongs to the UnitType with value i. Swapping two
// entries still compiles but gives both types the wrong name and role, and an entry left off the
// end becomes a pair of empty strings.
constexpr std::array<Info, NumUnitTypes> kInfo = {{
    {"Mite", "Worker: mines and builds"},
    {"Spiderling", "Fast, cheap melee swarm"},
    {"Spinnerette", "Flying support: weaves silk, strings canopies"},
    {"Fangboi", "Melee brawler with lingering venom"},
    {"Trap Door", "Cloaked ambusher"},
    {"Daddy Long Legs", "Long-range splash siege, fragile"},
    {"Widow", "Ranged venom; bursts on death"},
    {"Brood Mother", "Hero: spawns Spiderlings, leads"},
    {"Tick Rider", "Fast heavy cavalry"},
    {"Tardigrade", "Slow tank with massive health"},
    {"Platelet", "Worker: mines and builds"},
    {"Phagocyte", "Sturdy melee; swallows the weak whole"},
    {"T-Cell", "Durable ranged line"},
    {"Macrophage", "Heavy splash melee; eats the wounded"},
    {"Neutrophil", "Fast hit-and-run skirmisher"},
    {"Dendritic", "Flying spotter; reveals cloaked"},
    {"B-Cell", "Support: heals allies, harms foes"},
    {"White Blood Cell", "Hero: grows stronger with kills"},
    {"Natural Killer", "Cloaked single-target assassin"},
    {"Mast Cell", "Long-range splash artillery"},
    {"Wrenchling", "Worker: mines and builds"},
    {"Clanker", "Tough basic melee"},
    {"Buzzer", "Cheap flying swarm fighter"},
    {"Zapper", "Ranged chain lightning"},
    {"Bugbot", "Cloaked harasser"},
    {"CTRL-ALT-DELETE", "Siege cannon; outranges defences"},
    {"Overclocked", "Berserker: fast, hurts itself"},
    {"Mainframe", "Hero: long-range command unit"},
    {"Grey Goo", "Swarm that copies itself on kills"},
    {"Selfwright", "Slow late-game devastator"},
    {"Goliath", "Capital: giant spider that webs the ground"},
    {"Erythrocyte", "Capital: vast cell; eats, mends nearby cells"},
    {"Dreadnought", "Capital: flying chrome warship, long broadside"},
}};

// One row of the stats table; the profile fields stay zero here and are merged in below.
constexpr Stats Row(int maxHP, double speed, int attack, double range, int size, double cooldown, int supply,
                    int cargo, double sight, int energy, int biomass, double buildTime, Race race,
                    SizeClass sc, int armor, DamageType damage) {
  // Fields that are not assigned below keep their defaults from Stats: no flying, no targets, no
  // splash, no death blast, no cloak and no detection.
  Stats s;
  s.MaxHP = maxHP;
  s.Speed = speed;
  s.Attack = attack;
  s.AttackRange = range;
  // One size fills both sides, so each footprint is square. The distance code depends on this,
  // since it takes half of Width as the radius of a body.
  s.Width = size;
  s.Height = size;
  s.Cooldown = cooldown;
  s.Supply = supply;
  s.MaxCargo = cargo;
  s.Sight = sight;
  s.CostEnergy = energy;
  s.CostBiomass = biomass;
  s.BuildTime = buildTime;
  s.Race = race;
  s.Size = sc;
  s.Armor = armor;
  s.Damage = damage;
  return s;
}

// clang-format off
constexpr std::array<Stats, NumUnitTypes> kRows = {{
    //   HP  speed  atk range size  cd  sup cargo sight  E    B   time race size armor dmg
    Row( 20, 120,    3,   5,  16, 0.5, 1, 10,  80,  50,   0, 10, R0, S, 0, Nrm),  // Mite
    Row( 32, 160,    8,   8,  20, 0.4, 1,  0, 100,  90,   0, 11, R0, S, 0, Nrm),  // Spiderling
    Row( 94, 100,   13,  90,  28, 0.8, 2,  0, 120,  95,  35, 16, R0, M, 1, Con),  // Spinnerette
    Row( 68,  80,   12,  10,  32, 1,   2,  0, 100, 110,  45, 22, R0, M, 1, Nrm),  // Fangboi
    Row( 76, 120,   26,   8,  24, 1.2, 2,  0, 100,  80,  70, 19, R0, M, 1, Con),  // Trap Door
    Row( 97,  40,   30, 170,  40, 2.6, 3,  0, 140, 130,  90, 28, R0, M, 0, Exp),  // Daddy Long Legs
    Row( 99,  60,   14,  60,  36, 1,   3,  0, 100, 135,  85, 28, R0, M, 1, Exp),  // Widow
    Row(359,  60,   15,  12,  48, 1,   5,  0, 140, 285, 170, 57, R0, L, 2, Nrm),  // Brood Mother
    Row(160, 128,   16,  10,  36, 1.2, 3,  0, 110, 170,  85, 32, R0, L, 1, Nrm),  // Tick Rider
    Row(568,  32,   26,  15,  64, 2,   6,  0, 120, 335, 220, 69, R0, L, 3, Exp),  // Tardigrade
    Row( 30, 120,    4,   6,  20, 0.5, 1, 10,  80,  50,   0, 10, R1, S, 0, Nrm),  // Platelet
    Row( 41,  80,    8,   8,  32, 0.8, 1,  0, 100,  90,   0, 11, R1, M, 1, Nrm),  // Phagocyte
    Row(128, 100,   10,  90,  28, 0.7, 2,  0, 120, 100,  50, 19, R1, M, 0, Con),  // T-Cell
    Row(169,  40,   16,  10,  48, 1.5, 4,  0, 110, 180,  85, 33, R1, L, 2, Exp),  // Macrophage
    Row( 33, 152.5,  8,  72,  24, 0.5, 1,  0, 110,  60,  25, 11, R1, S, 0, Con),  // Neutrophil
    Row( 38,  80,    0,   0,  28, 0,   1,  0, 160,  55,  30, 11, R1, S, 0, Nrm),  // Dendritic
    Row( 55,  60,    0,   0,  32, 0,   1,  0, 110,  70,  35, 13, R1, M, 1, Nrm),  // B-Cell
    Row(196,  80,   12,  12,  40, 0.8, 4,  0, 140, 200, 125, 41, R1, L, 2, Nrm),  // White Blood Cell
    Row( 66, 120,   27,   8,  28, 1.5, 2,  0, 100,  95,  65, 20, R1, M, 0, Exp),  // Natural Killer
    Row(121,  48,   17, 130,  40, 2.5, 4,  0, 130, 180, 120, 38, R1, L, 1, Exp),  // Mast Cell
    Row( 25, 120,    3,   6,  16, 0.5, 1, 10,  80,  50,   0, 10, R2, S, 0, Nrm),  // Wrenchling
    Row(145,  70,   19,  10,  40, 1.2, 3,  0, 100, 200,   0, 25, R2, M, 1, Nrm),  // Clanker
    Row( 76, 140,    7,  80,  20, 0.6, 1,  0, 120,  45,  15,  8, R2, S, 0, Con),  // Buzzer
    Row( 90,  80,   10,  95,  28, 0.9, 2,  0, 110,  95,  55, 19, R2, M, 1, Con),  // Zapper
    Row( 53, 120,   20,   8,  20, 1,   2,  0, 110,  80,  70, 19, R2, S, 0, Nrm),  // Bugbot
    Row(124,  32,   34, 180,  44, 4,   4,  0, 130, 195, 150, 43, R2, L, 1, Exp),  // CTRL-ALT-DELETE
    Row( 85, 140,   12,  12,  28, 0.3, 2,  0, 100,  75,  65, 18, R2, M, 0, Con),  // Overclocked
    Row(177,  60,   14, 140,  48, 1,   5,  0, 140, 245, 150, 49, R2, L, 2, Nrm),  // Mainframe
    Row( 39, 160,    6,   5,  12, 0.3, 1,  0,  80,  20,  20,  8, R2, S, 0, Nrm),  // Grey Goo
    Row(210,  20,   29, 165,  56, 3,   6,  0, 130, 325, 215, 68, R2, L, 3, Exp),  // Selfwright
    Row(608,  30,   22,  24,  96, 2,   8,  0, 160, 380, 240, 78, R0, L, 3, Exp),  // Goliath
    Row(1000, 26,   16,  18, 104, 1.3, 8,  0, 150, 380, 240, 78, R1, L, 2, Nrm),  // Erythrocyte
    Row(560,  28,   16, 170,  96, 2.4, 8,  0, 200, 400, 240, 80, R2, L, 1, Exp),  // Dreadnought
}};
// clang-format on

// Which layers a type occupies and can hit. Every type has a row.
struct LayerProfile {
  // CanTarget picks one of the two target flags by the target's layer, so a type with both flags
  // off can target nothing.
  bool flying, targetsGround, targetsAir;
};
constexpr bool y = true, n = false;  // yes and no, to keep the table narrow
// Indexed by type value like the rows above, five to a line. For example entry 15, Dendritic,
// flies and hits nothing, while entry 19, Mast Cell, flies and hits the ground but not the air.
constexpr std::array<LayerProfile, NumUnitTypes> kLayer = {{
    {n, y, n}, {n, y, n}, {y, y, y}, {n, y, n}, {n, y, n},  // 0-4
    {n, y, n}, {n, y, y}, {n, y, y}, {n, y, n}, {n, y, n},  // 5-9
    {n, y, n}, {n, y, n}, {n, y, y}, {n, y, n}, {n, y, y},  // 10-14
    {y, n, n}, {n, n, n}, {n, y, y}, {n, y, n}, {y, y, n},  // 15-19
    {n, y, n}, {n, y, n}, {y, y, y}, {n, y, y}, {n, y, n},  // 20-24
    {n, y, n}, {n, y, n}, {n, y, y}, {n, y, n}, {n, y, n},  // 25-29
    {n, y, n}, {n, y, n}, {y, y, y},                        // 30-32
}};

// Splash and death blasts; types without a row have neither.
struct BlastProfile {
  // The row names its type, so the order of kBlast is free, unlike that of the tables indexed by
  // position.
  UnitType type;
  double splashRadius;
  int deathDamage;
  double deathRadius;
};
// A row sets all three blast numbers at once. If a type had two rows, the later one would replace
// the earlier one completely, so splash and death blast of one type belong in the same row.
constexpr BlastProfile kBlast[] = {
    {UnitType::DaddyLongLegs, 22, 0, 0}, {UnitType::Widow, 0, 30, 64},
    {UnitType::Macrophage, 40, 0, 0},    {UnitType::MastCell, 42, 0, 0},
    {UnitType::CtrlAltDelete, 38, 0, 0}, {UnitType::Selfwright, 40, 0, 0},
    {UnitType::Goliath, 64, 0, 0},       {UnitType::Dreadnought, 48, 0, 0},
};

// Cloaking and detection; types without a row do neither.
struct SightProfile {
  // Keyed by type in the same way as BlastProfile, and both flags are written together.
  UnitType type;
  bool cloaks, detects;
};
constexpr SightProfile kSight[] = {
    {UnitType::TrapDoor, true, false},
    {UnitType::Dendritic, false, true},
    {UnitType::NaturalKiller, true, false},
    {UnitType::Bugbot, true, false},
};

// The rows with every profile merged in, built once at compile time so StatsFor is a plain copy.
constexpr std::array<Stats, NumUnitTypes> MergeProfiles() {
  // Starts from a full copy of the base rows, so the loops below have to write only the fields
  // that Row leaves at their defaults.
  std::array<Stats, NumUnitTypes> out = kRows;
  // The layer table has an entry for each type and can be walked by index. The two sparse tables
  // after it are walked by row and find their target through the type they name.
  for (int i = 0; i < NumUnitTypes; ++i) {
    out[i].Flying = kLayer[i].flying;
    out[i].TargetsGround = kLayer[i].targetsGround;
    out[i].TargetsAir = kLayer[i].targetsAir;
  }
  for (const BlastProfile& b : kBlast) {
    // The enum value is the array index. During constant evaluation an index outside the array is
    // a compile error, so a bad row cannot reach a running program.
    Stats& s = out[static_cast<int>(b.type)];
    s.SplashRadius = b.splashRadius;
    s.DeathDamage = b.deathDamage;
    s.DeathRadius = b.deathRadius;
  }
  for (const SightProfile& p : kSight) {
    Stats& s = out[static_cast<int>(p.type)];
    s.Cloaks = p.cloaks;
    s.Detects = p.detects;
  }
  return out;
}
// The look-ups below read this merged array. Reading kRows instead would lose flying, targets,
// blasts, cloaking and detection.
constexpr std::array<Stats, NumUnitTypes> kStats = MergeProfiles();

// The types of each race, ascending, taken from the table.
struct RaceTypes {
  // Sized for the extreme case of one race owning all types. Entries from count onwards are zero,
  // which is the value of Mite, so readers must stop at count.
  std::array<UnitType, NumUnitTypes> types{};
  int count = 0;
};
constexpr RaceTypes CollectRace(Race r) {
  RaceTypes out;
  for (int i = 0; i < NumUnitTypes; ++i) {
    // Walking i upwards is what makes the list ascending. For race 0 it collects 0 to 9 and then
    // 30, so the capital comes last and count ends at 11.
    if (kRows[i].Race == r) out.types[out.count++] = static_cast<UnitType>(i);
  }
  return out;
}
// Indexed by race value, so the order of the three calls must match the Race enum.
constexpr std::array<RaceTypes, 3> kRaceTypes = {CollectRace(R0), CollectRace(R1), CollectRace(R2)};

// Damage factor by damage type (rows) and target size (columns).
constexpr double kFactor[3][3] = {
    {1.0, 1.0, 1.0},
    {1.0, 0.5, 0.25},
    {0.5, 0.75, 1.0},
};

// Indexed by Rank: nothing for Regular, a tenth for Veteran, a fifth for Elite.
constexpr double kRankBonus[3] = {0, 0.1, 0.2};

// The worker of each faction, in race order.
constexpr std::array<UnitType, 3> kWorkers = {UnitType::Mite, UnitType::Platelet, UnitType::Wrenchling};

// The enum has a fixed underlying type of int, so a cast can give it a value with no enumerator.
// This check has to come before a type is used as an index.
bool Known(UnitType t) { return static_cast<int>(t) >= 0 && static_cast<int>(t) < NumUnitTypes; }

// Small footprints are drawn much larger than they are, and the gain shrinks as w grows. At w = 16
// the power term is exactly 54; at w = 64 it is about 99.9, against 67.2 from the linear term.
double Curve(double w) { return std::max(54 * std::pow(w / 16, 0.444), 1.05 * w); }

}  // namespace

std::string_view String(UnitType t) { return Known(t) ? kInfo[static_cast<int>(t)].name : "Unknown Unit"; }

// There is no default case, so a value outside the enum drops out of the switch to the final
// return.
std::string_view String(Race r) {
  switch (r) {
    case Race::Rivuziva:
      return "Rivuziva";
    case Race::RirudiViruzezo:
      return "Rirudi Viruzezo";
    case Race::Vavuzoviv:
      return "Vavuzoviv";
  }
  return "Unknown";
}

std::string_view String(Rank r) {
  switch (r) {
    case Rank::Veteran:
      return "Veteran";
    case Rank::Elite:
      return "Elite";
    case Rank::Regular:
      // Regular leaves the switch and shares the empty result with values outside the enum.
      break;
  }
  return "";
}

// Returns a copy, so a caller may change it, as ApplyRank does, without touching the shared table.
Stats StatsFor(UnitType t) { return Known(t) ? kStats[static_cast<int>(t)] : Stats{}; }

resource::Cost Cost(UnitType t) {
  // An unknown type costs nothing, which makes its Value 0 and in turn keeps it at Regular in
  // RankFor.
  if (!Known(t)) return {};
  const Stats& s = kStats[static_cast<int>(t)];
  return {s.CostEnergy, s.CostBiomass};
}

// Energy and biomass count equally: a Tardigrade at 335 and 220 is worth 555. RankFor uses the sum
// as its experience threshold, so changing a price also moves the point of promotion.
int Value(UnitType t) {
  const resource::Cost c = Cost(t);
  return c.Energy + c.Biomass;
}

// An unknown type falls back to Rivuziva, the default race of Stats. This differs from PlayedAs,
// which sends an unknown race to Vavuzoviv.
Race RaceFor(UnitType t) { return Known(t) ? kStats[static_cast<int>(t)].Race : Race::Rivuziva; }

std::string_view Role(UnitType t) { return Known(t) ? kInfo[static_cast<int>(t)].role : ""; }

std::span<const UnitType> TypesForRace(Race r) {
  const int i = static_cast<int>(r);
  // Here a race outside the three gives an empty span. It is not mapped through PlayedAs.
  if (i < 0 || i >= static_cast<int>(kRaceTypes.size())) return {};
  // The span points into the constant table, so it never dangles, and its length is count rather
  // than the array size, which hides the zero entries at the end.
  return {kRaceTypes[i].types.data(), static_cast<size_t>(kRaceTypes[i].count)};
}

Race PlayedAs(Race r) {
  switch (r) {
    case Race::Rivuziva:
    case Race::RirudiViruzezo:
      return r;
    default:
      return Race::Vavuzoviv;
  }
}

// PlayedAs first reduces the race to 0, 1 or 2, so the index always lies inside kWorkers.
UnitType WorkerOf(Race r) { return kWorkers[static_cast<size_t>(PlayedAs(r))]; }

// A search over three entries; an unknown type matches none of them and gives false.
bool IsWorker(UnitType t) { return std::find(kWorkers.begin(), kWorkers.end(), t) != kWorkers.end(); }

bool IsCapital(UnitType t) {
  return t == UnitType::Goliath || t == UnitType::Erythrocyte || t == UnitType::Dreadnought;
}

Rank RankFor(UnitType t, int xp) {
  const int v = Value(t);
  // Without this test a type of value 0 would be Elite at 0 experience, since 0 >= 3 * 0.
  if (v <= 0) return Rank::Regular;
  // The higher threshold is tested first, because an experience total that reaches it also reaches
  // the lower one. A Mite is worth 50: 49 is Regular, 50 to 149 Veteran, and 150 or more Elite.
  if (xp >= 3 * v) return Rank::Elite;
  if (xp >= v) return Rank::Veteran;
  return Rank::Regular;
}

// Works on the numbers it is given, so it must start from unranked stats. A second call on the
// same Stats would compound the bonus.
void ApplyRank(Rank r, Stats& s) {
  const int i = static_cast<int>(r);
  // A rank outside the table leaves the stats as they are.
  if (i < 0 || i > 2) return;
  const double b = kRankBonus[i];
  if (b == 0) return;
  // std::round rounds halves away from zero.
  s.Attack = static_cast<int>(std::round(s.Attack * (1 + b)));
  // For example 55 hit points at Veteran become 60.5 and round to 61.
  s.MaxHP = static_cast<int>(std::round(s.MaxHP * (1 + b)));
}

int EffectiveDamage(int attack, DamageType d, SizeClass size, int armor) {
  // No attack means no damage. This must come before the floor below, which would otherwise turn 0
  // into 1.
  if (attack <= 0) return 0;
  const int di = static_cast<int>(d);
  const int si = static_cast<int>(size);
  // A damage type or size outside the table hits at full strength.
  const double factor = (di >= 0 && di < 3 && si >= 0 && si < 3) ? kFactor[di][si] : 1.0;
  // The product is cut to a whole number before armour comes off. An attack of 13, Concussive
  // against Medium with armour 1, gives 6.5, then 6, then 5.
  const int dmg = static_cast<int>(attack * factor) - armor;
  // Armour can reduce a hit but not cancel it.
  return dmg < 1 ? 1 : dmg;
}

double DrawnWidth(double w) {
  // Returned unchanged, since pow of a negative base with a fractional exponent is not a number.
  if (w <= 0) return w;
  if (w <= 64) return Curve(w);
  // Starts at the curve's own value for 64, so there is no jump at the bend, then adds 3 for each
  // further unit of width. A width of 96 draws at about 99.9 + 96 = 195.9.
  return Curve(64) + 3 * (w - 64);
}

double SplashFraction(double dist, double radius) {
  if (radius <= 0 || dist > radius) return 0;
  // Both borders belong to the inner side. With a radius of 40, a distance of 20 gives 0.5, and 40
  // still gives 0.25.
  return dist <= radius / 2 ? 0.5 : 0.25;
}

double Gut::Digested() const {
  // Keeps the division below away from a zero Total, which a default Gut has.
  if (Total <= 0) return 0;
  return 1 - Left / Total;
}

bool Unit::TakeDamage(int n) {
  // A hit of 0 does not count as being struck, so the time since the last hit runs on.
  if (n > 0) SinceHit = 0;
  HP -= n;
  if (HP <= 0) {
    // Hit points are held at 0, so overkill does not leave a negative number behind.
    HP = 0;
    Alive = false;
  }
  DirtyMask |= state::DirtyHP;
  // A later hit on a dead unit returns true again, so the result means dead now, not killed by
  // this hit.
  return !Alive;
}

bool Unit::CanTarget(const CombatTarget& t) const { return t.IsFlying() ? TargetsAir : TargetsGround; }

double Unit::DistanceTo(const CombatTarget& t) const {
  // A null result means the target is not a Unit. Any other kind of CombatTarget is then measured
  // as a rectangle.
  const auto* other = dynamic_cast<const Unit*>(&t);
  if (other == nullptr) return distanceToStructure(t);
  const auto [ax, ay] = Center();
  const auto [bx, by] = other->Center();
  const double dx = bx - ax;
  const double dy = by - ay;
  // Both bodies are treated as circles with half their width as radius. Two Spiderlings, each 20
  // wide, with centres 28 apart are 28 - 10 - 10 = 8 apart.
  const double d = std::sqrt(dx * dx + dy * dy) - Width / 2 - other->Width / 2;
  // Overlapping bodies would give a negative gap, so it stops at 0.
  return d < 0 ? 0 : d;
}

double Unit::distanceToStructure(const CombatTarget& t) const {
  const auto [cx, cy] = Center();
  const double tx = t.GetX();
  const double ty = t.GetY();
  // The gap along one axis: positive when the centre lies before or beyond the rectangle, 0 when
  // it lies within its span. With both axes at 0 the centre is inside.
  const double dx = std::max({0.0, tx - cx, cx - (tx + t.GetWidth())});
  const double dy = std::max({0.0, ty - cy, cy - (ty + t.GetHeight())});
  // A unit 40 wide whose centre is 50 from the nearest edge is at 50 - 20 - 16 = 14.
  const double d = std::hypot(dx, dy) - Width / 2 - 16;
  return d < 0 ? 0 : d;
}

bool Unit::InRange(const CombatTarget& t) const {
  if (DistanceTo(t) <= Range) return true;
  // The overlap rule below is for reaches up to and including 15; a longer reach is judged by
  // edges alone.
  if (Range > 15) return false;
  const auto* other = dynamic_cast<const Unit*>(&t);
  if (other == nullptr) return false;
  // Close combat: a short reach still lands when the drawn bodies overlap.
  const auto [ax, ay] = Center();
  const auto [bx, by] = other->Center();
  const double dx = bx - ax;
  const double dy = by - ay;
  // Compares the distance between centres with 0.62 of the mean drawn width. Two Spiderlings are
  // each drawn about 59.6 wide, so they reach each other up to about 37 apart, although their
  // edge-to-edge limit is 28.
  return std::sqrt(dx * dx + dy * dy) <= (DrawnWidth(Width) + DrawnWidth(other->Width)) * 0.62 * 0.5;
}

void Unit::Heal(int n) {
  // Healing cannot revive the dead. Leaving early also keeps the hit-point bit unset when nothing
  // was healed.
  if (!Alive || n <= 0) return;
  HP = std::min(HP + n, MaxHP);
  DirtyMask |= state::DirtyHP;
}

// Takes the new top-left corner, not the centre. The bit is added to the mask, so changes already
// noted there are kept.
void Unit::Move(double x, double y) {
  X = x;
  Y = y;
  DirtyMask |= state::DirtyMoved;
}

// Cooldown, supply, price, build time, splash and death blast are not copied into the unit; they
// have to be read through StatsFor.
Unit New(uint64_t id, UnitType t, int owner, double x, double y) {
  const Stats s = StatsFor(t);
  Unit u;
  u.ID = id;
  u.Type = t;
  u.Race = s.Race;
  u.OwnerID = owner;
  u.X = x;
  u.Y = y;
  // The unit starts at full health. For an unknown type both values are 0, yet Alive is still set
  // below.
  u.HP = u.MaxHP = s.MaxHP;
  // Both speeds start equal; Speed is the one that temporary effects change, so BaseSpeed keeps
  // the value to return to.
  u.Speed = u.BaseSpeed = s.Speed;
  u.Attack = s.Attack;
  u.Range = s.AttackRange;
  u.Width = s.Width;
  u.Height = s.Height;
  u.MaxCargo = s.MaxCargo;
  u.Sight = s.Sight;
  u.Alive = true;
  u.Size = s.Size;
  u.Armor = s.Armor;
  u.Damage = s.Damage;
  u.Flying = s.Flying;
  u.TargetsGround = s.TargetsGround;
  u.TargetsAir = s.TargetsAir;
  // Cloaked holds the type's ability. As Revealed starts at 0, a unit of a cloaking type is hidden
  // from the start.
  u.Cloaked = s.Cloaks;
  u.Detects = s.Detects;
  // Assigned rather than added, so a new unit carries the new bit and no other.
  u.DirtyMask = state::DirtyNew;
  return u;
}

}  // namespace corv::unit
