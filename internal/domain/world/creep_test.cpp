/*
 * Checks what ground discs do in the world: how they grow, who they belong to at a point, and
 * their effect on speed, hit points, healing, placement and loading. Tests drive single phases of
 * a step through WorldTestAccess, so a number can be tied to a count of calls instead of a whole
 * Tick. Order matters: buildings and strands are placed first, then spreadCreep lays the discs and
 * fills the buckets, and only then do lookups, updateSpeeds, dissolve or creepRegen see them.
 * Passing 0 to spreadCreep lays the discs without growing them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

// A unit centred on (cx, cy).
void centre(unit::Unit& u, double cx, double cy) {
  // X and Y are the unit's corner, while creepUnderUnit looks at its centre, so half the size
  // comes off to put the centre on the wanted point.
  u.X = cx - u.Width / 2;
  u.Y = cy - u.Height / 2;
}

// Names are appended in a fixed order, own before enemy and silk before tissue, so an expected
// string must list them that way. Each ends in a space, and the last space is cut off.
std::string flags(const CreepFlags& f) {
  std::string s;
  if (f.OwnSilk) s += "own silk ";
  if (f.OwnTissue) s += "own tissue ";
  if (f.EnemySilk) s += "enemy silk ";
  if (f.EnemyTissue) s += "enemy tissue ";
  return s.empty() ? "none" : s.substr(0, s.size() - 1);
}

}  // namespace

TEST(Creep, StructuresGrowTheirDiscsToTheirFactionsLimit) {
  auto w = NewSized(3000, 3000);
  // A new Egg Sac finished during play starts from nothing and grows 10 a second.
  building::Building* sac = w->SpawnBuilding(BuildingType::EggSac, 0, 500, 500);
  // Completing it by hand leaves Spread at 0, whereas finishedAt below hands back a structure
  // whose disc is already full.
  sac->BuiltPercent = 1;
  WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_EQ(sac->Spread, 0.5);
  // Starting at 1 counts the step already taken: 759 steps of 0.5 make 379.5, and the 760th
  // reaches 380. Halves add up exactly in a double, so the exact comparisons hold.
  for (int i = 1; i < 759; ++i) WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_LT(sac->Spread, 380);
  WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_EQ(sac->Spread, 380) << "38 s to full size";
  WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_EQ(sac->Spread, 380);

  // One finished at set-up starts full; tissue stops at 340; Vavuzoviv lay nothing.
  building::Building* setUp = finishedAt(*w, BuildingType::EggSac, 0, 1500, 500);
  building::Building* marrow = finishedAt(*w, BuildingType::BoneMarrow, 1, 500, 1500);
  finishedAt(*w, BuildingType::Foundry, 2, 1500, 1500);
  EXPECT_EQ(setUp->Spread, 380);
  // Without the cap, 100 steps would add another 50 to the radius.
  for (int i = 0; i < 100; ++i) WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_EQ(marrow->Spread, 340);
  // Two Egg Sacs and the marrow; the Foundry adds no disc. Discs follow the order of Buildings, so
  // the marrow, placed third, is at index 2.
  ASSERT_EQ(w->Creep().size(), 3u);
  EXPECT_EQ(w->Creep()[2].Kind, CreepKind::Tissue);
  EXPECT_EQ(w->Creep()[2].R, 340);

  // A site under construction and a dead structure lay nothing but keep their radius.
  building::Building* site = w->SpawnBuilding(BuildingType::SilkMill, 0, 2500, 2500);
  // A radius set by hand shows that spreadCreep skips an unfinished structure before touching its
  // Spread.
  site->Spread = 50;
  marrow->Alive = false;
  WorldTestAccess(*w).spreadCreep(kStepSeconds);
  EXPECT_EQ(w->Creep().size(), 2u);
  EXPECT_EQ(site->Spread, 50);
  EXPECT_EQ(marrow->Spread, 340);
  EXPECT_EQ(flags(WorldTestAccess(*w).creepAt(0, 500, 1500)), "none") << "its tissue went with it";
}

TEST(Creep, LookUpByOwnerAndKindUpToTheRim) {
  auto w = NewSized(3000, 3000);
  EXPECT_EQ(flags(WorldTestAccess(*w).creepAt(0, 100, 100)), "none") << "no discs at all";
  finishedAt(*w, BuildingType::EggSac, 0, 1000, 1000);      // silk 380 of player 0
  finishedAt(*w, BuildingType::BoneMarrow, 1, 1500, 1000);  // tissue 340 of player 1
  w->Strands = std::vector<Strand>{{200, 2800, 1, 12}};     // silk 130 of player 1
  // Lays the two full discs and the strand's disc, and fills the buckets creepAt reads.
  WorldTestAccess(*w).spreadCreep(0);

  struct Case {
    int owner;
    double x, y;
    std::string want;
  };
  // Rim points lie straight along one axis from the centre, so the distance comes out exact, and a
  // disc includes its rim. At x = 1300 the point is 300 from the silk's centre (radius 380) and
  // 200 from the tissue's (radius 340), so both hold it.
  const Case cases[] = {
      {0, 1000, 1000, "own silk"},
      {0, 1000, 1380, "own silk"},  // exactly on the rim
      {0, 1000, 1380.001, "none"},
      {1, 1000, 620, "enemy silk"},
      {0, 1300, 1000, "own silk enemy tissue"},  // where the discs overlap
      {2, 1300, 1000, "enemy silk enemy tissue"},
      {1, 1840, 1000, "own tissue"},
      {1, 1840.001, 1000, "none"},
      {1, 200, 2930, "own silk"},  // the strand's rim
      {1, 200, 2930.5, "none"},
      {0, 200 - 130, 2800, "enemy silk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flags(WorldTestAccess(*w).creepAt(c.owner, c.x, c.y)), c.want)
        << c.owner << " at " << c.x << ", " << c.y;
  }
}

TEST(Creep, BucketsAnswerLikeTestingEveryDisc) {
  // Discs of every size, some reaching past the world's edges, and points inside and outside it,
  // through several rebuilds that drop and add discs.
  auto w = NewSized(2000, 1500);
  // A fixed seed gives the same discs and points on each run, so a failure can be repeated.
  uint64_t seed = 7;
  auto next = [&seed](double lo, double hi) {
    // The unsigned multiplication is meant to wrap at 64 bits.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits, as many as a double holds exactly; dividing by 2 to the
    // 53rd gives a fraction from 0 to just below 1.
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (int round = 0; round < 4; ++round) {
    w->Strands.emplace();
    // The drop from 40 discs to 3 and back happens on a grid of unchanged size, so bucketCreep
    // empties the cells it used instead of allocating new ones.
    const int n = round == 2 ? 3 : 40;
    // Braces evaluate their items from left to right, so x is drawn before y whatever the
    // compiler. Centres up to 200 outside the world exercise the clamping into the edge buckets.
    for (int i = 0; i < n; ++i) w->Strands->push_back({next(-200, 2200), next(-200, 1700), i % 3, 12});
    WorldTestAccess(*w).spreadCreep(0);
    for (int i = 0; i < 2000; ++i) {
      const double x = next(-300, 2300), y = next(-300, 1800);
      CreepFlags want;
      // The plain answer: test each disc directly, without buckets. Strands lay silk alone, so the
      // tissue flags stay false.
      for (const world::Creep& c : w->Creep()) {
        if (std::hypot(x - c.X, y - c.Y) > c.R) continue;
        (c.Owner == 1 ? want.OwnSilk : want.EnemySilk) = true;
      }
      ASSERT_EQ(WorldTestAccess(*w).creepAt(1, x, y), want) << "round " << round << " at " << x << ", " << y;
    }
  }
  // A point that is not a number lies on nothing.
  EXPECT_EQ(flags(WorldTestAccess(*w).creepAt(1, NAN, 10)), "none");
}

TEST(Creep, GroundSpeedFollowsTheGroundUnderIt) {
  auto w = NewSized(4000, 2000);
  finishedAt(*w, BuildingType::EggSac, 0, 500, 500);      // silk of 0
  finishedAt(*w, BuildingType::BoneMarrow, 1, 800, 500);  // tissue of 1, overlapping the silk
  w->Canopies = std::vector<Canopy>{{2500, 500, 180, 0, 25}};
  WorldTestAccess(*w).spreadCreep(0);

  const double slow = 0.35;
  struct Case {
    const char* what;
    UnitType type;
    int owner;
    double x, y;
    bool gutted;
    bool slowed;
    double factor;
  };
  // Both discs lie on the line y = 500. At x = 300 a unit is 200 from the silk's centre and 500
  // from the tissue's, so only silk holds it; at 1100 only tissue does; at 650 it is 150 from each
  // and the factors multiply.
  const Case cases[] = {
      {"open ground", UnitType::Clanker, 2, 1800, 1500, false, false, 1},
      {"enemy silk", UnitType::Clanker, 2, 300, 500, false, false, 0.7},
      {"enemy tissue", UnitType::Clanker, 2, 1100, 500, false, false, 0.85},
      {"both", UnitType::Clanker, 2, 650, 500, false, false, 0.7 * 0.85},
      {"own silk gives nothing", UnitType::Spiderling, 0, 300, 500, false, false, 1},
      {"own tissue, enemy silk", UnitType::Phagocyte, 1, 650, 500, false, false, 0.7},
      {"a flyer over both", UnitType::Buzzer, 2, 650, 500, false, false, 1},
      {"a flyer under an enemy canopy", UnitType::Buzzer, 2, 2500, 600, false, false, 0.6},
      {"a flyer under its own canopy", UnitType::Spinnerette, 0, 2500, 600, false, false, 1},
      {"a ground unit under an enemy canopy", UnitType::Clanker, 2, 2500, 600, false, false, 1},
      {"a full gut", UnitType::Phagocyte, 1, 1800, 1500, true, false, 0.6},
      {"slowed on enemy silk", UnitType::Clanker, 2, 300, 500, false, true, (1 - slow) * 0.7},
  };
  for (const Case& c : cases) {
    unit::Unit* u = unitAt(*w, c.type, c.owner, c.x, c.y);
    // The contents don't affect the speed: updateSpeeds asks only whether the gut is occupied.
    if (c.gutted) u->Gut = unit::Gut{UnitType::Mite, 0, 10, 3, 3};
    if (c.slowed) WorldTestAccess(*w).effects[u->ID] = {ability::Effect{ability::AbilityType::Slow, 3, slow}};
    // A common base speed makes the result a percentage, whatever the type's own speed. Slowed on
    // enemy silk, for example, gives 100 × 0.65 × 0.7 = 45.5.
    u->BaseSpeed = 100;
    WorldTestAccess(*w).updateSpeeds();
    // The factors may be multiplied in another order than in the table, which can change the last
    // bits, hence the tolerance.
    EXPECT_NEAR(u->Speed, 100 * c.factor, 1e-9) << c.what;
    w->RemoveUnit(u->ID);
  }
}

TEST(Creep, EnemyTissueDissolvesAHitPointAtATime) {
  auto w = NewSized(2000, 2000);
  finishedAt(*w, BuildingType::BoneMarrow, 1, 500, 500);
  WorldTestAccess(*w).spreadCreep(0);
  unit::Unit* u = unitAt(*w, UnitType::Clanker, 0, 600, 500);
  unit::Unit* flyer = unitAt(*w, UnitType::Buzzer, 0, 500, 600);
  unit::Unit* own = unitAt(*w, UnitType::Phagocyte, 1, 400, 500);
  const int hp = u->HP;
  // A non-zero timer and a cleared mask make the effect of TakeDamage visible: both must stay as
  // they are until a whole hit point is taken.
  u->SinceHit = 9;
  u->DirtyMask = 0;
  // Each step adds 0.6 × 0.05 = 0.03. The 34th brings the sum to 1.02, which costs one hit point
  // and leaves 0.02 in dissolveAccum.
  for (int i = 0; i < 33; ++i) WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_EQ(u->HP, hp) << "0.99 after 33 steps";
  EXPECT_EQ(u->SinceHit, 9);
  WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_EQ(u->HP, hp - 1) << "the first hit point goes in the 34th";
  EXPECT_EQ(u->SinceHit, 0);
  EXPECT_TRUE(u->DirtyMask & state::DirtyHP);
  EXPECT_EQ(flyer->HP, flyer->MaxHP);
  EXPECT_EQ(own->HP, own->MaxHP);

  // The fraction waits while the unit is off the tissue.
  for (int i = 0; i < 30; ++i) WorldTestAccess(*w).dissolve(kStepSeconds);  // 0.02 + 0.9
  centre(*u, 1500, 1500);
  for (int i = 0; i < 100; ++i) WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_EQ(u->HP, hp - 1);
  centre(*u, 600, 500);
  // The sum resumes at 0.92: two steps make 0.98, the third 1.01.
  for (int i = 0; i < 2; ++i) WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_EQ(u->HP, hp - 1);
  WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_EQ(u->HP, hp - 2);

  // Dissolved to death.
  u->HP = 1;
  // About 0.01 is left over, so 34 steps are enough and 40 leaves room. The pointer stays valid
  // after death because dissolve marks the unit dead without removing it.
  for (int i = 0; i < 40 && u->Alive; ++i) WorldTestAccess(*w).dissolve(kStepSeconds);
  EXPECT_FALSE(u->Alive);
  EXPECT_EQ(u->HP, 0);
}

TEST(Creep, RirudiViruzezoStructuresKnitTheirWounds) {
  auto w = NewSized(2000, 2000);
  building::Building* marrow = finishedAt(*w, BuildingType::BoneMarrow, 1, 500, 500);  // MaxHP 600
  building::Building* site = w->SpawnBuilding(BuildingType::Thymus, 1, 1200, 1200);
  building::Building* foundry = finishedAt(*w, BuildingType::Foundry, 2, 1500, 500);
  marrow->HP = 590;
  site->HP = 100;
  foundry->HP = 100;
  marrow->DirtyMask = 0;
  // 0.4% of 600 a second: 0.12 a step, the first whole hit point in the 9th step.
  for (int i = 0; i < 8; ++i) WorldTestAccess(*w).knitTissue(kStepSeconds);
  EXPECT_EQ(marrow->HP, 590);
  WorldTestAccess(*w).knitTissue(kStepSeconds);
  EXPECT_EQ(marrow->HP, 591);
  // knitTissue writes HP directly and sets no dirty bit, unlike the damage path in dissolve.
  EXPECT_EQ(marrow->DirtyMask, 0);
  // The nine missing hit points take about 75 steps; after that the structure is skipped as full.
  for (int i = 0; i < 200; ++i) WorldTestAccess(*w).knitTissue(kStepSeconds);
  EXPECT_EQ(marrow->HP, 600) << "never above the maximum";
  EXPECT_EQ(site->HP, 100) << "a site under construction does not knit";
  EXPECT_EQ(foundry->HP, 100);
}

TEST(Creep, OwnTissueAndOxygenHealRirudiViruzezo) {
  auto w = NewSized(3000, 2000);
  finishedAt(*w, BuildingType::BoneMarrow, 1, 500, 500);
  unit::Unit* ery = unitAt(*w, UnitType::Erythrocyte, 1, 2000, 1000);
  unitAt(*w, UnitType::Erythrocyte, 0, 2000, 1500);  // a rival's
  WorldTestAccess(*w).spreadCreep(0);
  const double w200 = 2000 + 200;
  struct Case {
    const char* what;
    UnitType type;
    int owner;
    double x, y;
    double tissue;
    bool oxygen;
  };
  // Oxygen reaches 200 from centre to centre, rim included. The rival case stands 100 from player
  // 0's Erythrocyte but 600 from player 1's own, so only ownership can deny it.
  const Case cases[] = {
      {"on own tissue", UnitType::Phagocyte, 1, 600, 500, 1.2, false},
      {"on enemy tissue", UnitType::Phagocyte, 2, 600, 500, 0, false},
      {"a flyer over own tissue", UnitType::Dendritic, 1, 600, 500, 0, false},
      {"oxygen at 200", UnitType::Phagocyte, 1, w200, 1000, 0, true},
      {"no oxygen at 201", UnitType::Phagocyte, 1, w200 + 1, 1000, 0, false},
      {"a flyer gets oxygen too", UnitType::Dendritic, 1, 2100, 1000, 0, true},
      {"not from a rival's Erythrocyte", UnitType::Phagocyte, 1, 2000, 1600, 0, false},
      {"not for other factions", UnitType::Clanker, 1, 2100, 1000, 0, false},
  };
  for (const Case& c : cases) {
    unit::Unit* u = unitAt(*w, c.type, c.owner, c.x, c.y);
    const double oxygen = c.oxygen ? 0.006 * u->MaxHP : 0;
    EXPECT_EQ(WorldTestAccess(*w).creepRegen(*u), c.tissue) << c.what;
    // Between steps and inside one, from the cache.
    EXPECT_EQ(WorldTestAccess(*w).oxygenRate(*u), oxygen) << c.what;
    WorldTestAccess(*w).ticking = true;
    // A new step number makes oxygenRate rebuild its cached list; with ticking set, the list is
    // otherwise kept for the whole step.
    ++w->TickNum;
    EXPECT_EQ(WorldTestAccess(*w).oxygenRate(*u), oxygen) << c.what << ", cached";
    WorldTestAccess(*w).ticking = false;
    w->RemoveUnit(u->ID);
  }
  EXPECT_EQ(WorldTestAccess(*w).oxygenRate(*ery), 0) << "an Erythrocyte does not oxygenate itself";

  // The cache follows the Erythrocytes from one step to the next.
  unit::Unit* u = unitAt(*w, UnitType::Phagocyte, 1, 2100, 1000);
  // TickNum is still that of the last case, so the list in use was built while the Erythrocyte
  // lived.
  WorldTestAccess(*w).ticking = true;
  EXPECT_GT(WorldTestAccess(*w).oxygenRate(*u), 0);
  ery->Alive = false;
  EXPECT_GT(WorldTestAccess(*w).oxygenRate(*u), 0) << "the same step keeps its list";
  ++w->TickNum;
  EXPECT_EQ(WorldTestAccess(*w).oxygenRate(*u), 0);
  WorldTestAccess(*w).ticking = false;

  // Regeneration sums them: tissue 1.2 and oxygen 0.6% of MaxHP a second, no recovery while hit.
  ery->Alive = true;
  // Puts the Erythrocyte 100 from the next unit, which also stands on its own tissue. SinceHit at
  // 0 keeps out-of-combat recovery from adding to the sum.
  centre(*ery, 700, 500);
  unit::Unit* v = unitAt(*w, UnitType::Phagocyte, 1, 600, 500);
  v->HP = 1;
  v->SinceHit = 0;
  w->Tick(kStepSeconds);
  // Whole hit points go to HP and the fraction stays in regenAccum, so only their sum shows the
  // full amount healed in the step.
  EXPECT_NEAR(WorldTestAccess(*w).regenAccum[v->ID] + (v->HP - 1), (1.2 + 0.006 * v->MaxHP) * kStepSeconds,
              1e-9);
}

TEST(Creep, RecoveringOutOfCombat) {
  auto w = NewSized(2000, 2000);
  unit::Unit* u = unitAt(*w, UnitType::Phagocyte, 1, 500, 500);
  unit::Unit* other = unitAt(*w, UnitType::Clanker, 2, 800, 500);
  u->HP = u->MaxHP - 5;
  other->HP = other->MaxHP - 5;
  // Just under the limit; at exactly 4 recovery begins.
  u->SinceHit = 3.99;
  other->SinceHit = 100;
  EXPECT_FALSE(w->Recovering(*u));
  u->SinceHit = 4;
  EXPECT_TRUE(w->Recovering(*u));
  EXPECT_EQ(WorldTestAccess(*w).recoveryRate(*u), 0.012 * u->MaxHP);
  // Long out of combat and wounded, yet a Clanker does not recover this way.
  EXPECT_FALSE(w->Recovering(*other));
  u->HP = u->MaxHP;
  EXPECT_FALSE(w->Recovering(*u)) << "nothing to recover";
}

TEST(Creep, PlacementOnOwnSilkFollowsTheDiscs) {
  auto w = NewSized(3000, 2000);
  const BuildingType mill = BuildingType::SilkMill;
  const building::BuildingStats s = building::StatsFor(mill);
  // Takes the structure's centre and passes on its corner; an empty result means the placement is
  // allowed. Dividing by 2.0 keeps the half of an odd size.
  auto at = [&](double cx, double cy) {
    return w->CanPlaceFor(0, mill, cx - s.Width / 2.0, cy - s.Height / 2.0);
  };
  // A young Egg Sac's silk reaches only as far as it has grown.
  building::Building* sac = w->SpawnBuilding(BuildingType::EggSac, 0, 500 - 64, 500 - 64);
  sac->BuiltPercent = 1;
  // 400 steps of 0.5 each: a centre at 700 lies exactly on the rim, one at 701 just beyond it.
  for (int i = 0; i < 400; ++i) WorldTestAccess(*w).spreadCreep(kStepSeconds);  // 200 so far
  EXPECT_FALSE(at(700, 500).has_value());
  ASSERT_TRUE(at(701, 500).has_value());
  // Checks the reason as well, so a refusal on other grounds would not pass.
  EXPECT_TRUE(at(701, 500)->Is(ErrNoSilk));
  // A strand's silk carries a structure too.
  w->Strands = std::vector<Strand>{{2000, 1000, 0, 12}};
  WorldTestAccess(*w).spreadCreep(0);
  EXPECT_FALSE(at(2000, 1130).has_value());
  EXPECT_TRUE(at(2000, 1131).has_value());
}

TEST(Creep, ALoadedWorldHasItsGroundBeforeItsFirstStep) {
  auto w = NewSized(3000, 2000);
  finishedAt(*w, BuildingType::EggSac, 0, 500, 500);
  finishedAt(*w, BuildingType::Foundry, 2, 2000, 500);
  building::Building* line = w->SpawnBuilding(BuildingType::AssemblyLine, 2, 2200, 500);
  w->CompleteBuilding(line);
  w->Strands = std::vector<Strand>{{1500, 1500, 0, 6}};
  // Lays the original's discs too, so the loaded world has something to be compared with: one from
  // the Egg Sac and one from the strand.
  w->SettleFields();
  const auto text = ToJSON(*w);
  ASSERT_TRUE(text.ok());
  auto loaded = FromJSON(text.value());
  ASSERT_TRUE(loaded.ok());
  World& l = *loaded.value();
  EXPECT_TRUE(l.Creep().empty()) << "discs are not saved";
  l.Restore();
  ASSERT_EQ(l.Creep().size(), w->Creep().size());
  EXPECT_TRUE(WorldTestAccess(l).creepAt(0, 800, 500).OwnSilk);
  EXPECT_TRUE(WorldTestAccess(l).creepAt(0, 1500, 1600).OwnSilk);
  // Power fields are laid in the same pass as the discs, so the line has power before any step has
  // run.
  EXPECT_TRUE(l.Powered(l.Buildings.at(line->ID)));
  EXPECT_EQ(l.Buildings.begin()->second.Spread, 380) << "settling grows nothing";
}

}  // namespace corv::world
