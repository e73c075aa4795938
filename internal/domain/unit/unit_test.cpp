/*
 * Checks the unit tables, the damage and rank arithmetic, and the behaviour of a single unit
 * record. Most tests walk a small list of cases and attach the failing input to the message. A
 * replaced global operator new counts allocations, so one test can compare the count before and
 * after a run of look-ups. The reach tests use two helpers, a plain rectangle that implements
 * CombatTarget and a function that places a unit by its centre, to set exact distances. Values
 * just outside the enums are used throughout, because the look-ups promise a fixed answer for
 * them.
 */
#include "internal/domain/unit/unit.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "internal/domain/building/building.h"
#include "internal/domain/state/dirty.h"

// The replaced operator new below hands out malloc'd memory, which its operator delete frees; GCC
// cannot see the pair through inlined library code and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation of this test program, so the look-ups the simulation makes in its inner
// loops can be shown to allocate nothing.
namespace {
// A plain counter without locking; it is read before and after a stretch of code and is never
// reset.
long allocations = 0;
}  // namespace

// Replaces the global operator for the whole program. The standard array and container allocations
// end up here too, so a vector's storage is counted like a single object.
void* operator new(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes asks
  // for 1.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced along with the plain one, so that memory from malloc goes back
// through free whichever form the compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace corv::unit {
namespace {

// Accepts numbers with no enumerator, such as -1 or 33. The cast is well defined because UnitType
// has int as its fixed underlying type.
UnitType T(int i) { return static_cast<UnitType>(i); }

// Covers each branch of the three String overloads and of Role, with the first value past either
// end of the types and races.
TEST(UnitNames, StringsOfTypesRacesAndRanks) {
  struct Case {
    std::string_view got, want;
  } cases[] = {
      {String(UnitType::Mite), "Mite"},
      {String(UnitType::TrapDoor), "Trap Door"},
      {String(UnitType::CtrlAltDelete), "CTRL-ALT-DELETE"},
      {String(UnitType::Dreadnought), "Dreadnought"},
      {String(T(33)), "Unknown Unit"},
      {String(T(-1)), "Unknown Unit"},
      {String(Race::Rivuziva), "Rivuziva"},
      {String(Race::RirudiViruzezo), "Rirudi Viruzezo"},
      {String(Race::Vavuzoviv), "Vavuzoviv"},
      {String(static_cast<Race>(3)), "Unknown"},
      {String(static_cast<Race>(-1)), "Unknown"},
      {String(Rank::Regular), ""},
      {String(Rank::Veteran), "Veteran"},
      {String(Rank::Elite), "Elite"},
      {String(static_cast<Rank>(7)), ""},
      {Role(UnitType::Platelet), "Worker: mines and builds"},
      {Role(UnitType::Erythrocyte), "Capital: vast cell; eats, mends nearby cells"},
      {Role(T(33)), ""},
      {Role(T(-1)), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Takes types from each profile table and checks both what the merge adds and what it must leave
// alone.
TEST(StatsFor, MergesTheProfiles) {
  Stats widow = StatsFor(UnitType::Widow);
  EXPECT_EQ(widow.DeathDamage, 30);
  EXPECT_EQ(widow.DeathRadius, 64);
  // Widow has a blast row with a death blast and a splash of 0, so the two parts must not be mixed
  // up.
  EXPECT_EQ(widow.SplashRadius, 0);
  EXPECT_TRUE(widow.TargetsAir);
  EXPECT_EQ(widow.MaxHP, 99);  // the row itself survives the merge

  EXPECT_EQ(StatsFor(UnitType::Macrophage).SplashRadius, 40);

  // Its layer flags and its detection come from two different tables, so this shows that both
  // merges reach the same row.
  Stats dendritic = StatsFor(UnitType::Dendritic);
  EXPECT_TRUE(dendritic.Flying);
  EXPECT_FALSE(dendritic.TargetsGround);
  EXPECT_FALSE(dendritic.TargetsAir);
  EXPECT_TRUE(dendritic.Detects);
  EXPECT_FALSE(dendritic.Cloaks);

  for (UnitType t : {UnitType::TrapDoor, UnitType::NaturalKiller, UnitType::Bugbot}) {
    EXPECT_TRUE(StatsFor(t).Cloaks) << String(t);
  }
  // A flyer that cannot hit flyers: the layer a type occupies and the layers it targets are
  // independent.
  Stats mast = StatsFor(UnitType::MastCell);
  EXPECT_TRUE(mast.Flying);
  EXPECT_FALSE(mast.TargetsAir);
  EXPECT_EQ(mast.SplashRadius, 42);

  // The defaulted equality compares each field, so one stray value in the result for an unknown
  // type would fail here.
  EXPECT_EQ(StatsFor(T(33)), Stats{});
  EXPECT_EQ(StatsFor(T(-1)), Stats{});
}

TEST(StatsFor, EveryTypeIsSquareAndOfItsRace) {
  for (int i = 0; i < NumUnitTypes; ++i) {
    Stats s = StatsFor(T(i));
    EXPECT_EQ(s.Width, s.Height) << i;
    EXPECT_GT(s.MaxHP, 0) << i;
    // The first thirty types come in tens by race, and the three capitals follow in race order.
    // Type 17 gives 17 / 10 = 1, and type 31 gives 31 - 30 = 1.
    const Race want = i < 30 ? static_cast<Race>(i / 10) : static_cast<Race>(i - 30);
    EXPECT_EQ(s.Race, want) << i;
    EXPECT_EQ(RaceFor(T(i)), want) << i;
    // Ties two tables together: cargo space in the stats rows and membership of the worker list
    // must agree in both directions.
    EXPECT_EQ(s.MaxCargo > 0, IsWorker(T(i))) << i;
  }
}

TEST(UnitTables, PricesAndKinds) {
  EXPECT_EQ(Cost(UnitType::Mite), (resource::Cost{50, 0}));
  EXPECT_EQ(Cost(UnitType::Tardigrade), (resource::Cost{335, 220}));
  EXPECT_EQ(Value(UnitType::Tardigrade), 555);
  // Unknown types on either side of the range are free, which RankFor needs in order to refuse
  // them a rank.
  EXPECT_EQ(Cost(T(40)), (resource::Cost{}));
  EXPECT_EQ(Value(T(-2)), 0);

  std::vector<int> workers, capitals;
  // Runs from one below the first type to one above the last, so a false match just outside the
  // range would show up in the lists.
  for (int i = -1; i <= NumUnitTypes; ++i) {
    if (IsWorker(T(i))) workers.push_back(i);
    if (IsCapital(T(i))) capitals.push_back(i);
  }
  EXPECT_EQ(workers, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(capitals, (std::vector<int>{30, 31, 32}));
}

TEST(UnitTables, EachFactionsWorker) {
  // Any race value but the first two plays as the Vavuzoviv, with their worker.
  const struct {
    // Kept as an int and cast at the call, so the list can hold 3 and -1, which are not races.
    int race;
    Race playedAs;
    UnitType worker;
  } cases[] = {
      {0, Race::Rivuziva, UnitType::Mite},         {1, Race::RirudiViruzezo, UnitType::Platelet},
      {2, Race::Vavuzoviv, UnitType::Wrenchling},  {3, Race::Vavuzoviv, UnitType::Wrenchling},
      {-1, Race::Vavuzoviv, UnitType::Wrenchling},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayedAs(static_cast<Race>(c.race)), c.playedAs) << c.race;
    EXPECT_EQ(WorkerOf(static_cast<Race>(c.race)), c.worker) << c.race;
    EXPECT_TRUE(IsWorker(c.worker)) << c.race;
    // Goes back from worker to race, which checks the worker list against the race column of the
    // stats table.
    EXPECT_EQ(RaceFor(c.worker), c.playedAs) << c.race;
  }
}

// The counted stretch calls the unit and building look-ups for valid and unknown types alike,
// since the fallback paths must not allocate either.
TEST(UnitTables, LookUpsAllocateNothing) {
  const long before = allocations;
  // Collects the results so that the calls have a visible use; the check that it is positive shows
  // that real data came back.
  double sink = 0;
  for (int i = -1; i <= NumUnitTypes; ++i) {
    const UnitType t = T(i);
    sink += StatsFor(t).MaxHP + Cost(t).Energy + Value(t) + static_cast<int>(RaceFor(t));
    sink += String(t).size() + Role(t).size() + String(RaceFor(t)).size() + TypesForRace(RaceFor(t)).size();
    sink += IsWorker(t) + IsCapital(t) + static_cast<int>(RankFor(t, 100));
    // As i runs from -1 to 33, the width runs from -3 to 99 and passes through all three branches
    // of DrawnWidth.
    sink += EffectiveDamage(10, DamageType::Explosive, SizeClass::Medium, 1) + DrawnWidth(i * 3);
    // Wraps the larger indices back to 0 to 8. For i = -1 the remainder is -1 in C++, so an
    // out-of-range building value is looked up as well.
    const auto b = static_cast<building::BuildingType>(i % 25);
    sink += building::StatsFor(b).MaxHP + building::CostFor(b).Energy + building::CanProduce(b, t);
    sink += building::String(b).size() + building::TypesForRace(RaceFor(t)).size() + building::IsProducer(b);
  }
  EXPECT_EQ(allocations, before);
  EXPECT_GT(sink, 0);
  // Without this a count that never moved would also pass the check above. The vector needs memory
  // for itself and for its four ints.
  delete new std::vector<int>(4);  // the counter itself works
  EXPECT_GT(allocations, before);
}

TEST(UnitTables, TypesForRace) {
  // Copies the span into plain ints, which compare directly with a literal list and print readably
  // on failure.
  auto ints = [](Race r) {
    std::vector<int> out;
    for (UnitType t : TypesForRace(r)) out.push_back(static_cast<int>(t));
    return out;
  };
  // The capital stands at the end because the list is sorted by type value, not because it is
  // added separately.
  EXPECT_EQ(ints(Race::Rivuziva), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30}));
  EXPECT_EQ(ints(Race::RirudiViruzezo), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 31}));
  EXPECT_EQ(ints(Race::Vavuzoviv), (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32}));
  // An unknown race gives an empty list here, although PlayedAs would map it to the Vavuzoviv.
  EXPECT_TRUE(ints(static_cast<Race>(3)).empty());
  EXPECT_TRUE(ints(static_cast<Race>(-1)).empty());
}

// Each case isolates one step: the factor, the cut to a whole number, the armour, the floor of 1,
// or the early return for no attack.
TEST(EffectiveDamage, FactorsArmourAndFloor) {
  struct Case {
    int attack;
    DamageType d;
    SizeClass size;
    int armor;
    int want;
  } cases[] = {
      {10, DamageType::Concussive, SizeClass::Large, 2, 1},  // int(2.5) - 2 = 0, raised to 1
      {0, DamageType::Normal, SizeClass::Small, 0, 0},       // no attack, no damage
      {-5, DamageType::Normal, SizeClass::Small, 0, 0},
      {100, DamageType::Normal, SizeClass::Large, 500, 1},  // armour never stops a hit
      {30, DamageType::Explosive, SizeClass::Small, 0, 15},
      {10, DamageType::Explosive, SizeClass::Medium, 0, 7},   // 7.5 truncated
      {13, DamageType::Concussive, SizeClass::Medium, 1, 5},  // int(6.5) - 1
      {19, DamageType::Normal, SizeClass::Medium, 1, 18},
      {10, static_cast<DamageType>(9), SizeClass::Large, 0, 10},  // unknown type: full strength
  };
  for (const auto& c : cases) {
    // The attack, damage type and size go into the message, since the line number alone is the
    // same for all cases.
    EXPECT_EQ(EffectiveDamage(c.attack, c.d, c.size, c.armor), c.want)
        << c.attack << " type " << static_cast<int>(c.d) << " size " << static_cast<int>(c.size);
  }
}

TEST(Veterancy, RankForAndApplyRank) {
  struct RankCase {
    UnitType t;
    int xp;
    Rank want;
  } ranks[] = {
      {UnitType::Mite, 49, Rank::Regular},   {UnitType::Mite, 50, Rank::Veteran},
      {UnitType::Mite, 149, Rank::Veteran},  {UnitType::Mite, 150, Rank::Elite},
      {UnitType::Mite, 100000, Rank::Elite}, {T(33), 100000, Rank::Regular},  // no value, no rank
  };
  // The Mite is worth 50, so the cases sit on both sides of 50 and of 150. The unknown type is
  // worth 0 and stays Regular however much experience it has.
  for (const auto& c : ranks) EXPECT_EQ(RankFor(c.t, c.xp), c.want) << static_cast<int>(c.t) << " " << c.xp;

  Unit u = New(1, UnitType::Mite, 0, 0, 0);
  // The rank is not stored. It is worked out from Type and XP at each call, so setting XP is
  // enough: 60 lies between 50 and 150.
  u.XP = 60;
  EXPECT_EQ(u.Rank(), Rank::Veteran);

  struct ApplyCase {
    Rank r;
    int maxHP, attack;
    int wantHP, wantAttack;
  } applies[] = {
      {Rank::Regular, 55, 15, 55, 15},
      {Rank::Veteran, 55, 15, 61, 17},  // 60.5 and 16.5 round up
      {Rank::Elite, 55, 15, 66, 18},
      {Rank::Elite, 32, 8, 38, 10},  // 38.4 and 9.6
  };
  for (const auto& c : applies) {
    // A real row gives the other fields values that are not all zero, so an unwanted change to
    // them can be noticed.
    Stats s = StatsFor(UnitType::Fangboi);
    s.MaxHP = c.maxHP;
    s.Attack = c.attack;
    // Copied before ApplyRank runs; a copy taken afterwards would hide a change to the remaining
    // fields.
    Stats want = s;
    want.MaxHP = c.wantHP;
    want.Attack = c.wantAttack;
    ApplyRank(c.r, s);
    EXPECT_EQ(s, want) << static_cast<int>(c.r);  // nothing but Attack and MaxHP changes
  }
}

TEST(DrawnWidth, CurveThenLinear) {
  // Repeats the formula, because the original has internal linkage in its own source file and
  // cannot be called from here.
  auto curve = [](double w) { return std::max(54 * std::pow(w / 16, 0.444), 1.05 * w); };
  // At 16 the base of the power is 1, so the result is 54 whatever the exponent.
  EXPECT_DOUBLE_EQ(DrawnWidth(16), 54);
  // Past the bend the width grows by 3 per unit: 3 * (96 - 64) = 96.
  EXPECT_DOUBLE_EQ(DrawnWidth(96), curve(64) + 96);
  EXPECT_DOUBLE_EQ(DrawnWidth(64), curve(64));
  EXPECT_DOUBLE_EQ(DrawnWidth(12), 54 * std::pow(0.75, 0.444));
  // Zero and negative widths come back unchanged and do not enter the power function.
  EXPECT_EQ(DrawnWidth(0), 0);
  EXPECT_EQ(DrawnWidth(-3), -3);
  // Continuous at the bend and growing past it.
  EXPECT_NEAR(DrawnWidth(64.0001), DrawnWidth(64), 0.001);
  EXPECT_GT(DrawnWidth(104), DrawnWidth(96));
}

TEST(UnitRecord, NewCopiesTheStats) {
  // The Trap Door has armour, a damage type other than the default and a cloak, so a field that
  // New forgot to copy would differ from the default of Unit.
  Unit u = New(42, UnitType::TrapDoor, 3, 100, 200);
  Stats s = StatsFor(UnitType::TrapDoor);
  EXPECT_EQ(u.ID, 42u);
  EXPECT_EQ(u.Type, UnitType::TrapDoor);
  EXPECT_EQ(u.Race, Race::Rivuziva);
  EXPECT_EQ(u.OwnerID, 3);
  EXPECT_EQ(u.X, 100);
  EXPECT_EQ(u.Y, 200);
  EXPECT_EQ(u.HP, s.MaxHP);
  EXPECT_EQ(u.MaxHP, s.MaxHP);
  EXPECT_EQ(u.Speed, s.Speed);
  EXPECT_EQ(u.BaseSpeed, s.Speed);
  EXPECT_EQ(u.Attack, s.Attack);
  EXPECT_EQ(u.Range, s.AttackRange);
  EXPECT_EQ(u.Width, 24);
  EXPECT_EQ(u.Height, 24);
  EXPECT_EQ(u.Sight, s.Sight);
  EXPECT_TRUE(u.Alive);
  EXPECT_EQ(u.Size, SizeClass::Medium);
  EXPECT_EQ(u.Armor, 1);
  EXPECT_EQ(u.Damage, DamageType::Concussive);
  EXPECT_TRUE(u.Cloaked);
  // Hidden at once, because the type cloaks and Revealed starts at 0.
  EXPECT_TRUE(u.IsCloaked());
  EXPECT_FALSE(u.Detects);
  // Exact equality: no other bit may be set on a fresh unit.
  EXPECT_EQ(u.DirtyMask, state::DirtyNew);
  EXPECT_FALSE(u.Gut.has_value());
  EXPECT_EQ(u.XP, 0);
  EXPECT_EQ(u.CargoAmount, 0);
  EXPECT_EQ(u.Revealed, 0);

  u.Revealed = 3;  // struck recently: shows although cloaked
  EXPECT_FALSE(u.IsCloaked());

  Unit worker = New(1, UnitType::Wrenchling, 0, 0, 0);
  EXPECT_EQ(worker.MaxCargo, 10);

  Unit unknown = New(2, T(50), 1, 5, 6);  // an unknown type is a zero unit, still alive
  EXPECT_EQ(unknown.MaxHP, 0);
  EXPECT_TRUE(unknown.Alive);
}

// The cases cover a plain hit, a hit of 0, an exact kill and overkill. The second part follows one
// unit through healing, death and a move.
TEST(UnitRecord, TakeDamageHealAndMove) {
  struct Case {
    int hp, hit;
    double sinceHitBefore;
    int wantHP;
    bool wantDead;
    double wantSinceHit;
  } cases[] = {
      {20, 5, 9, 15, false, 0},
      {20, 0, 9, 20, false, 9},  // a hit of 0 keeps the recovery timer but marks hit points
      {20, 20, 9, 0, true, 0},
      {20, 35, 9, 0, true, 0},
  };
  for (const auto& c : cases) {
    Unit u = New(1, UnitType::Mite, 0, 0, 0);
    u.HP = c.hp;
    u.SinceHit = c.sinceHitBefore;
    // New leaves its own bit in the mask. It has to be cleared first, or the exact comparison with
    // DirtyHP below would fail.
    u.Clean();
    EXPECT_EQ(u.TakeDamage(c.hit), c.wantDead) << c.hit;
    EXPECT_EQ(u.HP, c.wantHP) << c.hit;
    EXPECT_EQ(u.Alive, !c.wantDead) << c.hit;
    EXPECT_EQ(u.SinceHit, c.wantSinceHit) << c.hit;
    EXPECT_EQ(u.DirtyMask, state::DirtyHP) << c.hit;
  }

  Unit u = New(1, UnitType::Mite, 0, 0, 0);  // MaxHP 20
  u.HP = 10;
  u.Clean();
  // Neither call may change hit points or mark the unit, which is why the mask is still expected
  // to be 0.
  u.Heal(0);
  u.Heal(-4);
  EXPECT_EQ(u.HP, 10);
  EXPECT_EQ(u.DirtyMask, 0);
  u.Heal(4);
  EXPECT_EQ(u.HP, 14);
  EXPECT_EQ(u.DirtyMask, state::DirtyHP);
  // 14 + 100 is held at the maximum of 20.
  u.Heal(100);
  EXPECT_EQ(u.HP, 20);
  u.TakeDamage(50);
  // Clears the bit set by the fatal hit, so a mask of 0 afterwards proves that Heal did nothing.
  u.Clean();
  u.Heal(5);  // the dead stay dead
  EXPECT_EQ(u.HP, 0);
  EXPECT_EQ(u.DirtyMask, 0);

  // The unit is dead by now, and Move does not look at Alive. The mask was 0 before, so exactly
  // the moved bit is expected.
  u.Move(3, 4);
  EXPECT_EQ(u.X, 3);
  EXPECT_EQ(u.Y, 4);
  EXPECT_EQ(u.DirtyMask, state::DirtyMoved);
}

TEST(Gut, Digested) {
  EXPECT_DOUBLE_EQ((Gut{.Left = 1, .Total = 4}).Digested(), 0.75);
  // Digestion has just begun: all the time is still left, so the fraction is 0.
  EXPECT_EQ((Gut{.Left = 4, .Total = 4}).Digested(), 0);
  EXPECT_EQ((Gut{.Left = 1, .Total = 0}).Digested(), 0);
  EXPECT_EQ((Gut{.Left = 1, .Total = -2}).Digested(), 0);
  // This is the free function, which takes an optional and answers 0 when it is empty. The next
  // line passes a Gut, which converts to a filled one.
  EXPECT_EQ(Digested(std::nullopt), 0);
  EXPECT_DOUBLE_EQ(Digested(Gut{.Left = 3, .Total = 6}), 0.5);
}

// A structure as targeting sees it: a rectangle on the ground.
class Structure final : public CombatTarget {
 public:
  // Takes the top-left corner and the size, as CombatTarget reports them. Since this class is not
  // a Unit, DistanceTo measures it as a rectangle and InRange skips the overlap rule.
  Structure(double x, double y, double w, double h) : x_(x), y_(y), w_(w), h_(h) {}
  std::pair<double, double> Center() const override { return {x_ + w_ / 2, y_ + h_ / 2}; }
  int GetArmor() const override { return 2; }
  int GetHP() const override { return 100; }
  double GetHeight() const override { return h_; }
  uint64_t GetID() const override { return 99; }
  int GetMaxHP() const override { return 100; }
  int GetOwnerID() const override { return 1; }
  SizeClass GetSize() const override { return SizeClass::Large; }
  double GetWidth() const override { return w_; }
  double GetX() const override { return x_; }
  double GetY() const override { return y_; }
  bool IsAlive() const override { return true; }
  bool IsCloaked() const override { return false; }
  // Places it on the ground layer, so CanTarget answers with the attacker's TargetsGround.
  bool IsFlying() const override { return false; }
  // Damage plays no part in the tests that use this class, so hits are ignored and it reports
  // being alive.
  bool TakeDamage(int) override { return false; }

 private:
  double x_, y_, w_, h_;
};

// A unit of type t whose centre is at (cx, cy).
Unit At(UnitType t, double cx, double cy) {
  // The unit is created first, because its size is needed to turn the centre into a top-left
  // corner.
  Unit u = New(1, t, 0, 0, 0);
  u.X = cx - u.Width / 2;
  u.Y = cy - u.Height / 2;
  return u;
}

TEST(Reach, DistanceAndTheCloseCombatRule) {
  // Spiderlings: range 8, width 20, drawn about 59.6 wide, so bodies overlap up to about 37 apart.
  struct Case {
    UnitType a, b;
    // The sign is the switch: 0 or more replaces the reach from the stats table.
    double range;  // the attacker's reach; negative keeps its own
    double centresApart;
    double wantDistance;
    bool wantInRange;
  } cases[] = {
      {UnitType::Spiderling, UnitType::Spiderling, -1, 28, 8, true},  // plain reach, edge to edge
      {UnitType::Spiderling, UnitType::Spiderling, -1, 29, 9, true},  // out by edges, bodies overlap
      {UnitType::Spiderling, UnitType::Spiderling, -1, 36.9, 16.9, true},
      {UnitType::Spiderling, UnitType::Spiderling, -1, 40, 20, false},
      {UnitType::Spiderling, UnitType::Spiderling, -1, 5, 0, true},       // overlapping: distance 0
      {UnitType::Spiderling, UnitType::Spiderling, 15, 36, 16, true},     // 15 still counts as close
      {UnitType::Spiderling, UnitType::Spiderling, 15.5, 36, 16, false},  // longer reach: edges only
      {UnitType::Goliath, UnitType::Spiderling, -1, 82, 24, true},
      {UnitType::Goliath, UnitType::Spiderling, -1, 83, 25, false},
  };
  for (const auto& c : cases) {
    Unit a = At(c.a, 500, 500);
    if (c.range >= 0) a.Range = c.range;
    // The offset is along x alone, so the distance between centres is the number in the case. For
    // a Goliath and a Spiderling 82 apart, 82 - 48 - 10 = 24, exactly the Goliath's range.
    Unit b = At(c.b, 500 + c.centresApart, 500);
    // A tolerance is needed because sums such as 500 + 36.9 are not exact in floating point.
    EXPECT_NEAR(a.DistanceTo(b), c.wantDistance, 1e-9) << String(c.a) << " " << c.centresApart;
    EXPECT_EQ(a.InRange(b), c.wantInRange) << String(c.a) << " " << c.centresApart;
  }
  // For two equal widths the limit reduces to 0.62 of one drawn width. The pair holds that limit,
  // which still counts as in range, and a point just beyond it.
  auto [lo, hi] = std::pair{DrawnWidth(20) * 0.62, DrawnWidth(20) * 0.62 + 0.01};
  EXPECT_TRUE(At(UnitType::Spiderling, 0, 0).InRange(At(UnitType::Spiderling, lo, 0)));
  EXPECT_FALSE(At(UnitType::Spiderling, 0, 0).InRange(At(UnitType::Spiderling, hi, 0)));
}

TEST(Reach, StructuresAreMeasuredToTheirRectangle) {
  // A unit 40 wide whose centre is 50 left of a structure's edge: 50 - 20 - 16 = 14.
  Unit clanker = At(UnitType::Clanker, 100, 300);  // range 10
  // Covers x from 150 to 214 and y from 250 to 314. The first unit's centre is level with it, so
  // its gap is purely horizontal.
  Structure wall(150, 250, 64, 64);
  EXPECT_DOUBLE_EQ(clanker.DistanceTo(wall), 14);
  EXPECT_DOUBLE_EQ(clanker.distanceToStructure(wall), 14);
  // 14 is more than the range of 10, and there is no overlap rule to help.
  EXPECT_FALSE(clanker.InRange(wall));  // the close-combat rule is for units only

  // The centre is 30 left of and 40 above the corner, so both axes count: the root of 900 + 1600
  // is 50, the same gap as in the straight case.
  Unit corner = At(UnitType::Clanker, 150 - 30, 250 - 40);  // diagonal gap of 50
  EXPECT_DOUBLE_EQ(corner.DistanceTo(wall), 14);
  // With the centre inside the rectangle the raw result is 0 - 20 - 16 = -36, which is held at 0.
  Unit inside = At(UnitType::Clanker, 180, 280);
  EXPECT_EQ(inside.DistanceTo(wall), 0);
  EXPECT_TRUE(inside.InRange(wall));
  Unit near = At(UnitType::Clanker, 150 - 46, 280);  // 46 - 36 = 10, exactly the range
  EXPECT_TRUE(near.InRange(wall));
}

// Uses attackers that hit ground only, both layers and neither, against a flyer, a ground unit and
// a structure.
TEST(Reach, CanTargetByLayer) {
  Unit ground = New(1, UnitType::Spiderling, 0, 0, 0);
  Unit flyer = New(2, UnitType::Buzzer, 1, 0, 0);
  Unit tcell = New(3, UnitType::TCell, 0, 0, 0);
  Unit bcell = New(4, UnitType::BCell, 0, 0, 0);
  Structure site(0, 0, 64, 64);
  EXPECT_FALSE(ground.CanTarget(flyer));
  EXPECT_TRUE(ground.CanTarget(site));
  EXPECT_TRUE(tcell.CanTarget(flyer));
  EXPECT_TRUE(flyer.CanTarget(ground));
  // The B-Cell has both target flags off, so no layer is open to it.
  EXPECT_FALSE(bcell.CanTarget(ground));
  EXPECT_FALSE(bcell.CanTarget(flyer));
}

}  // namespace
}  // namespace corv::unit
