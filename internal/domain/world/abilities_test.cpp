/*
 * Exercises casting, timed effects, cooldowns, auras and on-hit effects on a small world that is
 * built afresh for each case. Field supplies that world, and Order carries a cast from a table
 * row's setup to UseAbility. Trace compares the world before and after a cast that must change
 * nothing. Some tests go through the public calls UseAbility and Tick; others use WorldTestAccess
 * to run a single stage, such as tickEffects or pulseAuras, without the rest of a step. A step
 * lasts 0.05 s, so 20 steps make a second, and the loop counts below follow from that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using ability::AbilityType;
using unit::UnitType;

// Two players with money and room in an empty world; units are placed by their centres.
struct Field {
  // Built by the member initializer, so the world already exists when the constructor body adds
  // the players.
  std::unique_ptr<World> w = NewSized(2000, 2000);

  // Only players 0 and 1 get a resources record here. Some tests also place units for player 2,
  // who has none. The round 1000s are the base from which the payment checks subtract.
  Field() {
    for (int p : {0, 1}) {
      resource::PlayerResources& r = w->EnsurePlayer(p);
      r.Energy = 1000;
      r.Biomass = 1000;
      r.MaxSupply = 100;
    }
  }
  // Returns a reference to the unit the world holds, not a copy. Tick frees dead units, so a test
  // that steps the world past a death must copy the ID first.
  unit::Unit& at(UnitType t, int owner, double cx, double cy) { return *unitAt(*w, t, owner, cx, cy); }
  // Uses at(), which throws for a player without a record instead of quietly creating one and so
  // changing what is being tested.
  resource::PlayerResources& res(int p) { return w->Players.at(p); }
  // Returns null when the unit carries no effect of that type, so callers assert on the pointer
  // before reading through it. The result points at the entry itself and should be fetched again
  // after a step.
  const ability::Effect* effect(uint64_t id, AbilityType k) {
    for (const ability::Effect& e : w->EffectsOn(id)) {
      if (e.Type == k) return &e;
    }
    return nullptr;
  }
  // A unit whose ability has no cooldown entry reads as 0, just like one whose entry has run out.
  // A test that cares about the difference has to look in Cooldowns itself.
  double cooldown(uint64_t id) { return w->AbilityReady(id).Cooldown; }
};

// ---- casting ----

// Everything a refused cast must leave as it was.
struct Trace {
  std::string saved;  // the world's JSON form: resources, cooldowns, casts, canopies, units, hit points
  // Counts the units that carry effects, not the effects. That is enough for the refusal cases:
  // none of them starts with an effect, so a wrongly laid one raises the count from 0.
  size_t effects = 0;

  explicit Trace(World& w) : saved(jsonOf(w)), effects(WorldTestAccess(w).effects.size()) {}
  bool operator==(const Trace&) const = default;
};

// One cast order: player, unit, target structure and point.
struct Order {
  int p = 0;
  uint64_t id = 0;
  // Only Repair reads this; the other abilities ignore it.
  uint64_t target = 0;
  // The point matters only for abilities that need a target. The others are cast at the caster's
  // own centre whatever is passed here.
  double x = 0;
  double y = 0;
};

// The setup builds the order itself, because unit and structure IDs are known only once they have
// been spawned.
struct Refusal {
  std::string name;
  std::function<Order(Field&)> setUp;
};

// The rows roughly follow the order of checks in UseAbility: unit, owner, ability, cooldown,
// range, cost, and last whether castAbility found anything to act on. Each row should break one
// rule only, otherwise an earlier check could hide the one it is meant to reach.
TEST(UseAbility, RefusalsChangeNothing) {
  // With a NaN coordinate the distance is NaN too, and NaN <= range is false, so the range check
  // refuses. Writing that check as "distance > range, then refuse" would let the point through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Refusal> cases = {
      {"missing unit",
       [](Field&) {
         return Order{0, 999};
       }},
      {"dead unit",
       [](Field& f) {
         // A B-Cell's cast is free and succeeds even with nobody hurt, so the cleared Alive flag
         // is the only thing that can refuse it here.
         unit::Unit& u = f.at(UnitType::BCell, 0, 500, 500);
         u.Alive = false;
         return Order{0, u.ID};
       }},
      {"another player's unit",
       [](Field& f) {
         return Order{1, f.at(UnitType::BCell, 0, 500, 500).ID};
       }},
      {"no active ability",
       [](Field& f) {
         return Order{0, f.at(UnitType::Mite, 0, 500, 500).ID};
       }},
      {"cooldown running",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::BCell, 0, 500, 500).ID;
         // Cooldowns is an optional that starts out empty, so it has to be created before it is
         // written. The value 0.01 is shorter than one step, yet anything above 0 must still
         // refuse.
         f.w->Cooldowns.emplace();
         (*f.w->Cooldowns)[id] = 0.01;
         return Order{0, id};
       }},
      {"point beyond cast range",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::TrapDoor, 0, 500, 500).ID;
         // An enemy stands exactly on the point, so the snare would catch something if the range
         // check let it pass.
         f.at(UnitType::Mite, 1, 741, 500);
         return Order{0, id, 0, 741, 500};  // 241 from the caster's centre; the range is 240
       }},
      {"point not a number",
       [nan](Field& f) {
         const uint64_t id = f.at(UnitType::TrapDoor, 0, 500, 500).ID;
         f.at(UnitType::Mite, 1, 520, 500);
         return Order{0, id, 0, nan, 500};
       }},
      {"point infinitely far",
       [inf](Field& f) {
         const uint64_t id = f.at(UnitType::Dendritic, 0, 500, 500).ID;
         f.at(UnitType::Mite, 1, 520, 500);
         return Order{0, id, 0, inf, 500};
       }},
      {"web snare on no enemy",
       [](Field& f) {
         // The point is 100 from the caster, well inside the range of 240. The refusal therefore
         // comes from castAbility finding no enemy within 80, after the cost check has already
         // passed.
         const uint64_t id = f.at(UnitType::TrapDoor, 0, 500, 500).ID;
         f.at(UnitType::Mite, 0, 600, 500);  // own units are not caught
         f.at(UnitType::Mite, 1, 681, 500);  // 81 from the point
         return Order{0, id, 0, 600, 500};
       }},
      {"mark target on no enemy",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::Dendritic, 0, 500, 500).ID;
         f.at(UnitType::Mite, 1, 671, 500);  // 71 from the point
         // This enemy lies right on the point, so only the Alive test in applyInRadius keeps it
         // from being marked.
         unit::Unit& dead = f.at(UnitType::Mite, 1, 600, 500);
         dead.Alive = false;
         return Order{0, id, 0, 600, 500};
       }},
      {"spawn brood short of energy",
       [](Field& f) {
         // The brood costs 70 energy and 35 biomass, so this is one short in energy alone.
         f.res(0).Energy = 69;
         return Order{0, f.at(UnitType::BroodMother, 0, 500, 500).ID};
       }},
      {"spawn brood with supply full",
       [](Field& f) {
         // The cost is affordable here. The first HasSupply call fails, nothing hatches, and
         // castAbility returns false before anything is paid.
         f.res(0).CurrentSupply = 100;
         return Order{0, f.at(UnitType::BroodMother, 0, 500, 500).ID};
       }},
      {"spawn brood at the supply cap",
       [](Field& f) {
         // A maximum of 260 would leave room for 60 more, but HasSupply must still refuse at 200:
         // the cap holds even when the player's own maximum is higher.
         f.res(0).MaxSupply = 260;
         f.res(0).CurrentSupply = 200;
         return Order{0, f.at(UnitType::BroodMother, 0, 500, 500).ID};
       }},
      {"spawn brood without a resources record",
       [](Field& f) {
         // UseAbility judges the cost against a default record for an unknown player. Calling
         // EnsurePlayer before the checks would leave a new record behind, and the trace would
         // show it.
         return Order{2, f.at(UnitType::BroodMother, 2, 500, 500).ID};
       }},
      {"spin canopy short of biomass",
       [](Field& f) {
         // A canopy costs 25 biomass.
         f.res(0).Biomass = 24;
         return Order{0, f.at(UnitType::Spinnerette, 0, 500, 500).ID, 0, 600, 500};
       }},
      {"repair with nothing damaged in reach",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::Wrenchling, 0, 500, 500).ID;
         // The named structure is finished and whole, so Repair passes over it and falls back to
         // looking for a damaged unit near the point, where it finds none either.
         building::Building* b = f.w->SpawnBuilding(building::BuildingType::Foundry, 0, 700, 300);
         f.w->CompleteBuilding(b);
         f.at(UnitType::Clanker, 0, 761, 500).HP -= 50;  // 161 from the point
         f.at(UnitType::Clanker, 1, 600, 500).HP -= 50;  // not ours
         return Order{0, id, b->ID, 600, 500};
       }},
      {"repair naming an enemy structure",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::Wrenchling, 0, 500, 500).ID;
         building::Building* b = f.w->SpawnBuilding(building::BuildingType::Foundry, 1, 700, 300);
         // The damage makes ownership the only reason to pass over this structure. No unit is
         // hurt, so the fallback finds nothing.
         b->HP -= 100;
         return Order{0, id, b->ID, 600, 500};
       }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    const Order o = c.setUp(f);
    // Taken after the setup, which itself changes hit points, supply and cooldowns, so that the
    // comparison covers the cast alone.
    const Trace before(*f.w);
    EXPECT_FALSE(f.w->UseAbility(o.p, o.id, o.target, o.x, o.y));
    EXPECT_TRUE(Trace(*f.w) == before);
  }
}

struct Success {
  std::string name;
  std::function<Order(Field&)> setUp;
  // What the cast takes from the 1000 of each resource that Field hands out.
  resource::Cost paid;
  double castX = 0;  // the recorded cast point
  double castY = 0;
};

// The rows for abilities cast at the caster pass the point (900, 900) and expect (500, 500) in the
// record, which shows that the ordered point is ignored for them.
TEST(UseAbility, ACastPaysStartsItsCooldownAndIsRecorded) {
  const std::vector<Success> cases = {
      {"web snare at the edge of its range",
       [](Field& f) {
         // The range check uses <=, so a point at exactly 240 is allowed; the refusal table has
         // the matching row at 241.
         const uint64_t id = f.at(UnitType::TrapDoor, 0, 500, 500).ID;
         f.at(UnitType::Mite, 1, 740, 500);
         return Order{0, id, 0, 740, 500};  // exactly 240 away
       },
       {0, 0},
       740,
       500},
      {"spin canopy",
       [](Field& f) {
         return Order{0, f.at(UnitType::Spinnerette, 0, 500, 500).ID, 0, 600, 450};
       },
       {0, 25},
       600,
       450},
      {"spawn brood, cast at the mother",
       [](Field& f) {
         return Order{0, f.at(UnitType::BroodMother, 0, 500, 500).ID, 0, 900, 900};
       },
       {70, 35},
       500,
       500},
      {"antibody surge with nobody hurt",
       [](Field& f) {
         // A surge counts as a cast when it reaches any living unit of its own side, hurt or not.
         // The caster stands in its own radius, so it alone is enough.
         return Order{0, f.at(UnitType::BCell, 0, 500, 500).ID, 0, 900, 900};
       },
       {0, 0},
       500,
       500},
      {"mark target",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::Dendritic, 0, 500, 500).ID;
         // The enemy is 50 across and 40 down from the point, about 64 away and so inside the
         // radius of 70.
         f.at(UnitType::Mite, 1, 700, 560);
         return Order{0, id, 0, 650, 520};
       },
       {0, 0},
       650,
       520},
      {"repair a unit",
       [](Field& f) {
         const uint64_t id = f.at(UnitType::Wrenchling, 0, 500, 500).ID;
         // The record must hold the ordered point (520, 500), not the place of the unit that was
         // repaired.
         f.at(UnitType::Clanker, 0, 560, 500).HP -= 5;
         return Order{0, id, 0, 520, 500};
       },
       {0, 0},
       520,
       500},
      {"overclock",
       [](Field& f) {
         return Order{0, f.at(UnitType::Overclocked, 0, 500, 500).ID, 0, 900, 900};
       },
       {0, 0},
       500,
       500},
  };
  for (const Success& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    const Order o = c.setUp(f);
    // Copied before the cast, so the expected cooldown and radius come from the ability table and
    // not from numbers repeated in each row.
    const ability::Active a = *ability::ActiveFor(f.w->Units.at(o.id).Type);
    ASSERT_TRUE(f.w->UseAbility(o.p, o.id, o.target, o.x, o.y));
    EXPECT_EQ(f.res(0).Energy, 1000 - c.paid.Energy);
    EXPECT_EQ(f.res(0).Biomass, 1000 - c.paid.Biomass);
    EXPECT_EQ(f.cooldown(o.id), a.Cooldown);
    // An assertion that stops the test, because the lines after it read through the optional and
    // its last element.
    ASSERT_TRUE(f.w->AbilityCasts);
    ASSERT_EQ(f.w->AbilityCasts->size(), 1u);
    EXPECT_EQ(f.w->AbilityCasts->back(), (AbilityCast{a.Type, c.castX, c.castY, a.Radius, 0}));
    // The cooldown now refuses a second cast, which changes nothing.
    const Trace after(*f.w);
    EXPECT_FALSE(f.w->UseAbility(o.p, o.id, o.target, o.x, o.y));
    EXPECT_TRUE(Trace(*f.w) == after);
  }
}

// AbilityReady must answer for units it cannot serve as well: one without an active ability, an ID
// the world does not hold and a dead unit all give Has = false.
TEST(UseAbility, ReadinessForTheComputerOpponent) {
  Field f;
  const uint64_t bcell = f.at(UnitType::BCell, 0, 500, 500).ID;
  const uint64_t mite = f.at(UnitType::Mite, 0, 600, 500).ID;

  World::AbilityReadiness r = f.w->AbilityReady(bcell);
  EXPECT_TRUE(r.Has);
  EXPECT_EQ(r.Ability.Type, AbilityType::AntibodySurge);
  EXPECT_EQ(r.Cooldown, 0);
  // The point (0, 0) is far from the unit but does no harm, since the surge is cast at the
  // caster's centre.
  ASSERT_TRUE(f.w->UseAbility(0, bcell, 0, 0, 0));
  EXPECT_EQ(f.w->AbilityReady(bcell).Cooldown, 25);

  r = f.w->AbilityReady(mite);
  EXPECT_FALSE(r.Has);
  EXPECT_EQ(r.Ability.Name, "");
  EXPECT_FALSE(f.w->AbilityReady(12345).Has);
  f.w->Units.at(bcell).Alive = false;
  EXPECT_FALSE(f.w->AbilityReady(bcell).Has);
}

// Follows renewCasts, which erases only the records counted in castsShown and keeps those added
// since. Clearing the whole list in every step would lose a cast before any client could draw it.
TEST(UseAbility, CastRecordsLastOneStep) {
  Field f;
  const uint64_t id = f.at(UnitType::BCell, 0, 500, 500).ID;
  const uint64_t other = f.at(UnitType::BCell, 0, 900, 500).ID;
  ASSERT_TRUE(f.w->UseAbility(0, id, 0, 0, 0));
  ASSERT_EQ(f.w->AbilityCasts->size(), 1u);
  // Orders are applied before the step, and the step's view is built after it: the cast must
  // still be listed when the step returns, and gone after the next one.
  f.w->Tick(kStepSeconds);
  ASSERT_EQ(f.w->AbilityCasts->size(), 1u);
  ASSERT_TRUE(f.w->UseAbility(0, other, 0, 0, 0));
  f.w->Tick(kStepSeconds);
  ASSERT_EQ(f.w->AbilityCasts->size(), 1u);
  // The first unit's centre is at 500 and the second's at 900, so X tells which of the two records
  // survived.
  EXPECT_EQ(f.w->AbilityCasts->front().X, 900) << "only the cast ordered before this step";
  f.w->Tick(kStepSeconds);
  EXPECT_TRUE(f.w->AbilityCasts->empty());
  // The cooldown runs out in the step: ready again after 25 s, not before.
  for (int i = 3; i < 499; ++i) f.w->Tick(kStepSeconds);
  // Three steps above and 496 in the loop make 499, which is 24.95 s of the 25 s cooldown.
  EXPECT_GT(f.cooldown(id), 0);
  // Two steps, not one: subtracting 0.05 five hundred times may leave a tiny remainder above zero,
  // and the second step absorbs it.
  f.w->Tick(kStepSeconds);
  f.w->Tick(kStepSeconds);
  EXPECT_EQ(f.cooldown(id), 0);
  EXPECT_FALSE(f.w->Cooldowns->contains(id)) << "a run-out cooldown leaves no entry";
}

// ---- what each ability does ----

TEST(WebSnare, SlowsEveryEnemyUnitInItsRadius) {
  Field f;
  const uint64_t id = f.at(UnitType::TrapDoor, 0, 500, 500).ID;
  const uint64_t edge = f.at(UnitType::Mite, 1, 680, 500).ID;       // exactly 80 from the point
  const uint64_t inside = f.at(UnitType::Clanker, 2, 600, 530).ID;  // any other player is an enemy
  const uint64_t outside = f.at(UnitType::Mite, 1, 681, 500).ID;
  const uint64_t own = f.at(UnitType::Mite, 0, 600, 500).ID;
  ASSERT_TRUE(f.w->UseAbility(0, id, 0, 600, 500));
  for (const uint64_t caught : {edge, inside}) {
    // The snare lays an effect of type Slow, not WebSnare. It therefore shares one entry per unit
    // with the weaker slow from a Spinnerette's hits.
    const ability::Effect* e = f.effect(caught, AbilityType::Slow);
    ASSERT_NE(e, nullptr) << caught;
    EXPECT_EQ(e->Remaining, 2.2);
    EXPECT_EQ(e->Power, 0.85);
  }
  EXPECT_TRUE(f.w->EffectsOn(outside).empty());
  EXPECT_TRUE(f.w->EffectsOn(own).empty());
}

TEST(MarkTarget, MarksEnemiesNearThePoint) {
  Field f;
  const uint64_t id = f.at(UnitType::Dendritic, 0, 500, 500).ID;
  const uint64_t near = f.at(UnitType::Clanker, 1, 700, 500).ID;
  // This unit is 71 from the point, just past the radius of 70.
  const uint64_t far = f.at(UnitType::Clanker, 1, 771, 500).ID;
  ASSERT_TRUE(f.w->UseAbility(0, id, 0, 700, 500));
  const ability::Effect* e = f.effect(near, AbilityType::MarkTarget);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Remaining, 8);
  EXPECT_EQ(e->Power, 0.3);
  EXPECT_EQ(ability::Vulnerability(f.w->EffectsOn(near)), 0.3);
  EXPECT_TRUE(f.w->EffectsOn(far).empty());
}

TEST(SpawnBrood, HatchesTheFactionsBroodBelowTheMother) {
  struct Case {
    unit::Race race;
    UnitType brood;
  };
  for (const Case c : {Case{unit::Race::Rivuziva, UnitType::Spiderling},
                       Case{unit::Race::RirudiViruzezo, UnitType::Phagocyte},
                       Case{unit::Race::Vavuzoviv, UnitType::GreyGoo}}) {
    SCOPED_TRACE(static_cast<int>(c.race));
    Field f;
    f.res(0).CurrentSupply = 99;  // room for exactly one
    unit::Unit& mother = f.at(UnitType::BroodMother, 0, 500, 500);
    // Race is overwritten after spawning because broodOf goes by the caster's race, not its unit
    // type. Rivuziva has no case of its own there and takes the default, Spiderling.
    mother.Race = c.race;
    const size_t before = f.w->Units.size();
    // When supply runs out part way, the hatching loop stops, but the cast still succeeds as long
    // as one unit came out.
    ASSERT_TRUE(f.w->UseAbility(0, mother.ID, 0, 0, 0));
    ASSERT_EQ(f.w->Units.size(), before + 1);
    // Units is ordered by ID, so the last entry is the newest unit.
    const unit::Unit& young = f.w->Units.rbegin()->second;
    EXPECT_EQ(young.Type, c.brood);
    EXPECT_EQ(young.OwnerID, 0);
    // The first of the brood has j = 0, so its place is X - 14 + 28 × 0 and Y + 40. The offsets
    // start from the mother's X and Y, not from her centre.
    EXPECT_EQ(young.X, mother.X - 14);
    EXPECT_EQ(young.Y, mother.Y + 40);
    EXPECT_EQ(f.res(0).CurrentSupply, 100);
  }
}

// The surge heals 35: 10 becomes 45 and 50 becomes 85. A unit missing only 3 stops at its maximum.
// The caster is included, unlike in the B-Cell's passive aura.
TEST(AntibodySurge, HealsOwnUnitsInItsRadiusUpToTheirMaximum) {
  Field f;
  unit::Unit& caster = f.at(UnitType::BCell, 0, 500, 500);
  caster.HP = 10;
  unit::Unit& deep = f.at(UnitType::Clanker, 0, 600, 500);
  deep.HP = 50;
  unit::Unit& light = f.at(UnitType::Clanker, 0, 500, 650);  // exactly 150 away
  light.HP = light.MaxHP - 3;
  unit::Unit& far = f.at(UnitType::Clanker, 0, 651, 500);
  far.HP = 50;
  unit::Unit& enemy = f.at(UnitType::Clanker, 1, 520, 520);
  enemy.HP = 50;
  ASSERT_TRUE(f.w->UseAbility(0, caster.ID, 0, 0, 0));
  EXPECT_EQ(caster.HP, 45);
  EXPECT_EQ(deep.HP, 85);
  EXPECT_EQ(light.HP, light.MaxHP);
  EXPECT_EQ(far.HP, 50);
  EXPECT_EQ(enemy.HP, 50);
  // Healing a unit goes through Heal, which marks its hit points as changed.
  EXPECT_NE(deep.DirtyMask & state::DirtyHP, 0);
}

TEST(Repair, PatchesANamedStructureWhereverItStands) {
  Field f;
  const uint64_t id = f.at(UnitType::Wrenchling, 0, 500, 500).ID;
  // Far outside the Wrenchling's reach on purpose. Only the ordered point is checked against the
  // cast range, never the structure's place.
  building::Building* b = f.w->SpawnBuilding(building::BuildingType::Foundry, 0, 1500, 1500);
  f.w->CompleteBuilding(b);
  b->HP = b->MaxHP - 100;
  // Resets the change bits left from before, so the DirtyMask check after the cast sees only what
  // the repair itself does.
  b->Clean();
  // A damaged unit stands close to the point as well. Repair returns as soon as it has patched the
  // structure, so this one must stay hurt.
  unit::Unit& hurt = f.at(UnitType::Clanker, 0, 560, 500);
  hurt.HP -= 100;
  ASSERT_TRUE(f.w->UseAbility(0, id, b->ID, 520, 500));
  EXPECT_EQ(b->HP, b->MaxHP - 55);
  EXPECT_EQ(b->DirtyMask, 0) << "a patched structure is not sent as changed";
  EXPECT_EQ(hurt.HP, hurt.MaxHP - 100) << "the structure took the repair";

  // Almost whole: capped at the maximum.
  f.w->Cooldowns->clear();
  // One point missing and 45 offered: std::min stops at the maximum.
  b->HP = b->MaxHP - 1;
  ASSERT_TRUE(f.w->UseAbility(0, id, b->ID, 520, 500));
  EXPECT_EQ(b->HP, b->MaxHP);
}

// The caster is a candidate too, but misses only 20 against 60. The scan runs in ID order and
// replaces its choice only for strictly greater damage, so b's equal 60 does not displace a. The
// repair gives 45, which leaves a 15 short.
TEST(Repair, WithoutAStructurePatchesTheMostDamagedUnitNearThePoint) {
  Field f;
  unit::Unit& caster = f.at(UnitType::Wrenchling, 0, 500, 500);
  caster.HP -= 20;
  unit::Unit& a = f.at(UnitType::Clanker, 0, 600, 500);
  a.HP -= 60;
  unit::Unit& b = f.at(UnitType::Clanker, 0, 600, 540);
  b.HP -= 60;                                              // the same damage: the lower ID, a, wins
  unit::Unit& far = f.at(UnitType::Clanker, 0, 661, 500);  // 161 from the point
  far.HP -= 100;
  unit::Unit& enemy = f.at(UnitType::Clanker, 1, 520, 500);
  enemy.HP -= 100;
  ASSERT_TRUE(f.w->UseAbility(0, caster.ID, 0, 500, 500));
  EXPECT_EQ(a.HP, a.MaxHP - 15);
  EXPECT_EQ(b.HP, b.MaxHP - 60);
  EXPECT_EQ(caster.HP, caster.MaxHP - 20);
  EXPECT_EQ(far.HP, far.MaxHP - 100);
  EXPECT_EQ(enemy.HP, enemy.MaxHP - 100);
  EXPECT_NE(a.DirtyMask & state::DirtyHP, 0);
}

TEST(Overclock, HastesTheCasterAtTheCostOfItsFrame) {
  Field f;
  unit::Unit& u = f.at(UnitType::Overclocked, 0, 500, 500);
  // Set to a value other than 0, so that the reset by the cast can be seen.
  u.SinceHit = 9;
  ASSERT_TRUE(f.w->UseAbility(0, u.ID, 0, 0, 0));
  EXPECT_EQ(u.HP, u.MaxHP - 10);
  EXPECT_EQ(u.SinceHit, 0);
  const ability::Effect* e = f.effect(u.ID, AbilityType::Overclock);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Remaining, 6);
  EXPECT_EQ(ability::HasteFactor(f.w->EffectsOn(u.ID)), 1.7);

  // With 10 hit points left the cast kills the caster and still counts.
  unit::Unit& frail = f.at(UnitType::Overclocked, 0, 700, 500);
  // Damage of 10 brings it to exactly 0. castAbility returns true regardless, so UseAbility goes
  // on to set the cooldown and add the record for a dead caster.
  frail.HP = 10;
  ASSERT_TRUE(f.w->UseAbility(0, frail.ID, 0, 0, 0));
  EXPECT_FALSE(frail.Alive);
  // Read from the map because AbilityReady reports nothing for a dead unit. Likewise, frail can
  // still be read here since the dead stay in Units until the next step.
  EXPECT_EQ(f.w->Cooldowns->at(frail.ID), 22);
  EXPECT_EQ(f.w->AbilityCasts->size(), 2u);
  // The next step removes it with its effects; its cooldown simply runs out.
  const uint64_t frailID = frail.ID;  // the step frees the unit
  f.w->Tick(kStepSeconds);
  EXPECT_FALSE(f.w->Units.contains(frailID));
  EXPECT_TRUE(f.w->EffectsOn(frailID).empty());
}

TEST(SpinCanopy, StringsACanopyAtThePoint) {
  Field f;
  const uint64_t id = f.at(UnitType::Spinnerette, 1, 500, 500).ID;
  ASSERT_TRUE(f.w->UseAbility(1, id, 0, 650, 580));
  ASSERT_TRUE(f.w->Canopies);
  ASSERT_EQ(f.w->Canopies->size(), 1u);
  // In order: the point, the radius, the owner and the seconds left.
  EXPECT_EQ(f.w->Canopies->front(), (Canopy{650, 580, 180, 1, 25}));
  EXPECT_EQ(f.res(1).Biomass, 975);
}

// ---- timed effects ----

TEST(Effects, OneEffectPerTypeTakesTheStrongestAndLongest) {
  Field f;
  const uint64_t id = f.at(UnitType::Clanker, 1, 500, 500).ID;
  // Power and time are each raised to the larger value on their own: 0.2 for 2 s, then 0.85 for
  // 2.2 s, then 0.2 for 2 s leaves 0.85 and 2.2. A different type gets its own entry behind it, so
  // the indexes below follow the order of laying.
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Slow, 2, 0.2, 0);
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Slow, 2.2, 0.85, 0);
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Slow, 2, 0.2, 0);
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::MarkTarget, 8, 0.3, 0);
  ASSERT_EQ(f.w->EffectsOn(id).size(), 2u);
  const ability::Effect& slow = f.w->EffectsOn(id)[0];
  EXPECT_EQ(slow.Type, AbilityType::Slow);
  EXPECT_EQ(slow.Power, 0.85);
  EXPECT_EQ(slow.Remaining, 2.2);

  // A weaker but longer one lengthens without weakening; the carried venom fraction is kept.
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Venom, 1, 8, 0.5);
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Venom, 3, 4, 0);
  const ability::Effect& venom = f.w->EffectsOn(id)[2];
  EXPECT_EQ(venom.Power, 8);
  EXPECT_EQ(venom.Remaining, 3);
  EXPECT_EQ(venom.accrued, 0.5);

  // Nothing for a unit the world does not hold.
  WorldTestAccess(*f.w).applyEffect(4242, AbilityType::Slow, 2, 0.2, 0);
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(4242));
}

// At power 8 a step adds 0.4 to the carried fraction, and only whole points are taken from the hit
// points. Rounding each step's share by itself would deal nothing at all.
TEST(Effects, VenomDealsOnlyWholePointsWhileItLasts) {
  struct Case {
    double power;
    int dealt;  // over the whole three seconds
  };
  // 8.5 × 3 = 25.5: the half point still carried when the venom ends is never dealt.
  for (const Case c : {Case{8, 24}, Case{8.5, 25}}) {
    SCOPED_TRACE(c.power);
    Field f;
    unit::Unit& u = f.at(UnitType::Clanker, 1, 500, 500);
    WorldTestAccess(*f.w).applyEffect(u.ID, AbilityType::Venom, 3, c.power, 0);
    const int start = u.HP;
    std::vector<int> lost;
    // The venom lasts 60 steps; the ten extra ones show that nothing more is dealt and that the
    // entry is removed.
    for (int i = 0; i < 70; ++i) {
      const int hp = u.HP;
      WorldTestAccess(*f.w).tickEffects(kStepSeconds);
      lost.push_back(hp - u.HP);
    }
    EXPECT_EQ(start - u.HP, c.dealt);
    // At power 8.5 the carried sum goes 0.425, 0.85, 1.275, so both cases lose their first point
    // in the third step.
    EXPECT_EQ(lost[0], 0);
    EXPECT_EQ(lost[1], 0);
    EXPECT_EQ(lost[2], 1) << "0.4 + 0.4 + 0.4 crosses one whole point";
    EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(u.ID)) << "a spent effect is gone";
  }
}

TEST(Effects, VenomKillsWithoutCredit) {
  Field f;
  unit::Unit& u = f.at(UnitType::Mite, 1, 500, 500);
  u.HP = 1;
  u.SinceHit = 5;
  // Starting from a carried 0.9, one step adds 0.4 and crosses a whole point, which takes the last
  // hit point. An effect is laid without naming who laid it, so there is nobody to credit.
  WorldTestAccess(*f.w).applyEffect(u.ID, AbilityType::Venom, 3, 8, 0.9);
  WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_FALSE(u.Alive);
  EXPECT_EQ(u.HP, 0);
  EXPECT_EQ(u.SinceHit, 0);
  EXPECT_NE(u.DirtyMask & state::DirtyHP, 0);
  // The dead carry nothing into the next run-down.
  WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(u.ID));
}

TEST(Effects, DroppedWithTheirUnit) {
  Field f;
  unit::Unit& u = f.at(UnitType::Clanker, 1, 500, 500);
  const uint64_t id = u.ID;
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::MarkTarget, 8, 0.3, 0);
  // Kills the unit without removing it: it stays in Units, so applyEffect still accepts it.
  u.TakeDamage(u.HP);
  // A unit killed this step may still be marked; it keeps the list until the step removes it.
  WorldTestAccess(*f.w).applyEffect(id, AbilityType::Slow, 2, 0.2, 0);
  EXPECT_EQ(f.w->EffectsOn(id).size(), 2u);
  f.w->Tick(kStepSeconds);
  EXPECT_FALSE(f.w->Units.contains(id));
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(id));

  // The editor's eraser takes them too.
  const uint64_t other = f.at(UnitType::Clanker, 1, 700, 500).ID;
  WorldTestAccess(*f.w).applyEffect(other, AbilityType::Slow, 2, 0.2, 0);
  // Unlike a death, this takes the unit and its effects away at once, with no step needed.
  f.w->RemoveUnit(other);
  EXPECT_TRUE(f.w->EffectsOn(other).empty());
}

TEST(Effects, OnHitEffectsOfSpinnerettesAndFangbois) {
  Field f;
  const unit::Unit& spinner = f.at(UnitType::Spinnerette, 0, 300, 300);
  const unit::Unit& fang = f.at(UnitType::Fangboi, 0, 300, 400);
  const unit::Unit& mite = f.at(UnitType::Mite, 0, 300, 500);
  const uint64_t a = f.at(UnitType::Clanker, 1, 500, 300).ID;
  const uint64_t b = f.at(UnitType::Clanker, 1, 500, 400).ID;
  const uint64_t c = f.at(UnitType::Clanker, 1, 500, 500).ID;
  building::Building* site = f.w->SpawnBuilding(building::BuildingType::Foundry, 1, 800, 800);

  // applyOnHit is called directly, so only the effect is laid and no weapon damage mixes in. The
  // Mite and the structure are the two cases that must lay nothing.
  WorldTestAccess(*f.w).applyOnHit(spinner, f.w->Units.at(a));
  WorldTestAccess(*f.w).applyOnHit(fang, f.w->Units.at(b));
  WorldTestAccess(*f.w).applyOnHit(mite, f.w->Units.at(c));
  WorldTestAccess(*f.w).applyOnHit(fang, *site);
  const ability::Effect* slow = f.effect(a, AbilityType::Slow);
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->Remaining, 2);
  EXPECT_EQ(slow->Power, 0.2);
  const ability::Effect* venom = f.effect(b, AbilityType::Venom);
  ASSERT_NE(venom, nullptr);
  EXPECT_EQ(venom->Remaining, 3);
  EXPECT_EQ(venom->Power, 8);
  EXPECT_TRUE(f.w->EffectsOn(c).empty());
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(site->ID));

  // Neurotoxin adds 2 per second per level to the venom a hit lays.
  f.w->Upgrades[0][upgrade::UpgradeType::Neurotoxin].Level = 2;
  WorldTestAccess(*f.w).applyOnHit(fang, f.w->Units.at(b));
  // The base of 8 plus 2 × 2. The new venom is stronger than the one already there, so it raises
  // the power instead of being ignored.
  EXPECT_EQ(f.effect(b, AbilityType::Venom)->Power, 12);
}

TEST(Effects, RevealRunsDown) {
  Field f;
  unit::Unit& u = f.at(UnitType::TrapDoor, 1, 500, 500);
  u.Revealed = 0.07;
  WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_NEAR(u.Revealed, 0.02, 1e-12);
  WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  // 0.02 less one step is about -0.03: the timer goes below zero and is not clamped. Code that
  // reads it has to compare with > 0, not test for 0.
  EXPECT_LT(u.Revealed, 0);
  const double after = u.Revealed;
  WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_EQ(u.Revealed, after) << "no further once it has run out";
}

TEST(Effects, SpeedFromSlowsAndAFullGut) {
  Field f;
  unit::Unit& slowed = f.at(UnitType::Clanker, 1, 500, 500);
  unit::Unit& fed = f.at(UnitType::Macrophage, 1, 700, 500);
  unit::Unit& both = f.at(UnitType::Macrophage, 1, 900, 500);
  unit::Unit& free = f.at(UnitType::Clanker, 1, 1100, 500);
  WorldTestAccess(*f.w).applyEffect(slowed.ID, AbilityType::Slow, 2.2, 0.85, 0);
  WorldTestAccess(*f.w).applyEffect(both.ID, AbilityType::Slow, 2, 0.2, 0);
  fed.Gut = unit::Gut{UnitType::Mite, 0, 5, 2, 2};
  both.Gut = fed.Gut;
  WorldTestAccess(*f.w).updateSpeeds();
  // A slow of 0.85 leaves 0.15 of the base speed and a full gut leaves 0.6. Both together
  // multiply: 0.8 × 0.6 gives 0.48.
  EXPECT_DOUBLE_EQ(slowed.Speed, slowed.BaseSpeed * 0.15);
  EXPECT_DOUBLE_EQ(fed.Speed, fed.BaseSpeed * 0.6);
  EXPECT_DOUBLE_EQ(both.Speed, both.BaseSpeed * 0.8 * 0.6);
  EXPECT_EQ(free.Speed, free.BaseSpeed);
  // When the slow wears off the unit walks at full speed again.
  for (int i = 0; i < 45; ++i) WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  // 45 steps are 2.25 s, just past the slow's 2.2 s. The speed is worked out from BaseSpeed each
  // time, so updateSpeeds has to run again after the effect has gone.
  WorldTestAccess(*f.w).updateSpeeds();
  EXPECT_EQ(slowed.Speed, slowed.BaseSpeed);
}

TEST(Cooldowns, RunDownAndLeaveWhenSpent) {
  Field f;
  // The entry at 0.05 lands on zero and the one at 0.04 goes below; both are dropped. No units
  // with these IDs exist, so the run-down depends on the entries alone.
  f.w->Cooldowns.emplace(std::map<uint64_t, double>{{1, 0.05}, {2, 0.06}, {3, 0.04}});
  WorldTestAccess(*f.w).tickCooldowns(kStepSeconds);
  ASSERT_EQ(f.w->Cooldowns->size(), 1u);
  EXPECT_NEAR(f.w->Cooldowns->at(2), 0.01, 1e-12);
}

// ---- auras ----

// A finished enemy structure whose centre lies 50 below (500, 500), inside a B-Cell's aura there.
building::Building* structureNear(World& w) {
  return finishedAt(w, building::BuildingType::Foundry, 1, 500, 450);
}

// The aura's share of one step: weapon timers fall, then auras pulse.
void auraStep(World& w) {
  // Advanced by hand because Tick is bypassed. The timers must fall before the pulse: a wait of 2
  // s set in step 1 is then used up by step 41, not 42.
  ++w.TickNum;
  for (auto& [id, a] : w.AttackStates) a.Tick(kStepSeconds);
  WorldTestAccess(w).pulseAuras(kStepSeconds);
}

// Three pulses of 8 take 100 to 124. The reach of 56 is inclusive, so the unit at 57 gets nothing.
// Ninety steps end well before a fourth pulse, due in step 121.
TEST(Auras, BCellHealsWoundedAlliesEveryTwoSecondsButNeverItself) {
  Field f;
  unit::Unit& cell = f.at(UnitType::BCell, 0, 500, 500);
  cell.HP = 20;
  unit::Unit& near = f.at(UnitType::Clanker, 0, 550, 500);  // 50 away
  near.HP = 100;
  unit::Unit& edge = f.at(UnitType::Clanker, 0, 500, 556);  // exactly 56
  edge.HP = 100;
  unit::Unit& far = f.at(UnitType::Clanker, 0, 557, 500);
  far.HP = 100;
  std::vector<int> pulsesAt;
  for (int step = 1; step <= 90; ++step) {
    const int before = near.HP;
    auraStep(*f.w);
    if (near.HP != before) pulsesAt.push_back(step);
  }
  EXPECT_EQ(pulsesAt, (std::vector<int>{1, 41, 81}));
  EXPECT_EQ(near.HP, 124);
  EXPECT_EQ(edge.HP, 124);
  EXPECT_EQ(far.HP, 100);
  EXPECT_EQ(cell.HP, 20);
}

TEST(Auras, BCellHurtsEnemyUnitsButNotStructures) {
  Field f;
  const unit::Unit& cell = f.at(UnitType::BCell, 0, 500, 500);
  unit::Unit& mite = f.at(UnitType::Mite, 1, 540, 500);
  unit::Unit& clanker = f.at(UnitType::Clanker, 1, 500, 540);
  const int clankerStart = clanker.HP;
  building::Building* b = structureNear(*f.w);
  const int structureHP = b->HP;
  // CombatEvents is optional; creating it here gives the pulse a list to report its hits in.
  f.w->CombatEvents.emplace();
  auraStep(*f.w);
  EXPECT_EQ(mite.HP, mite.MaxHP - 6) << "6 against a small, unarmoured unit";
  // The expected loss comes from the same damage formula the game uses, so the test holds when the
  // Clanker's size or armour is changed.
  EXPECT_EQ(clankerStart - clanker.HP, unit::EffectiveDamage(6, cell.Damage, clanker.Size, clanker.Armor));
  EXPECT_LT(clanker.HP, clankerStart);
  EXPECT_EQ(b->HP, structureHP);
  ASSERT_EQ(f.w->CombatEvents->size(), 2u);
  // The event carries the ID cut to 16 bits, so the expected one is cut the same way. Targets
  // appear in ID order, the Mite first because it was placed first.
  EXPECT_EQ((*f.w->CombatEvents)[0].TargetID, static_cast<uint16_t>(mite.ID));
  EXPECT_EQ((*f.w->CombatEvents)[1].TargetID, static_cast<uint16_t>(clanker.ID));
  // The next pulse comes two seconds later.
  for (int i = 0; i < 39; ++i) auraStep(*f.w);
  EXPECT_EQ(mite.HP, mite.MaxHP - 6);
  auraStep(*f.w);
  // That was step 41, with 2 s gone since the first pulse: 6 + 6.
  EXPECT_EQ(mite.HP, mite.MaxHP - 12);
}

TEST(Auras, APulseThatTouchesNobodyWaitsForTheFirstTarget) {
  Field f;
  const unit::Unit& cell = f.at(UnitType::BCell, 0, 500, 500);
  unit::Unit& ally = f.at(UnitType::Clanker, 0, 540, 500);  // whole, so nothing to heal
  structureNear(*f.w);
  for (int i = 0; i < 7; ++i) auraStep(*f.w);
  EXPECT_EQ(f.w->AttackStates.at(cell.ID).CooldownLeft, 0) << "enemy structures alone do not start the clock";
  ally.HP -= 30;
  // The wait was never started, so the wound is treated in the very next step: 30 lost less 8
  // healed leaves 22. Only this pulse sets the two seconds.
  auraStep(*f.w);
  EXPECT_EQ(ally.HP, ally.MaxHP - 22);
  EXPECT_EQ(f.w->AttackStates.at(cell.ID).CooldownLeft, 2);
}

// ---- effects in a fight ----

TEST(Marks, AMarkedTargetLosesAShareMoreOfEachHit) {
  Field f;
  const uint64_t dendritic = f.at(UnitType::Dendritic, 0, 400, 500).ID;
  unit::Unit& bugbot = f.at(UnitType::Bugbot, 0, 560, 500);  // 20 a hit, no memory of its own
  unit::Unit& marked = f.at(UnitType::Platelet, 1, 600, 500);
  // Stands 200 from the marked point, far outside the radius of 70, and serves as the unmarked
  // comparison.
  unit::Unit& plain = f.at(UnitType::Platelet, 1, 600, 700);
  ASSERT_TRUE(f.w->UseAbility(0, dendritic, 0, 600, 500));
  EXPECT_FALSE(WorldTestAccess(*f.w).strike(bugbot, marked));
  EXPECT_FALSE(WorldTestAccess(*f.w).strike(bugbot, plain));
  EXPECT_EQ(plain.MaxHP - plain.HP, 20);
  EXPECT_EQ(marked.MaxHP - marked.HP, 26) << "int(0.3 × 20) more";
  // A second mark refreshes the first and adds nothing to the share.
  f.w->Cooldowns->clear();
  // The cooldown had to be cleared first, or UseAbility would refuse this cast and the second mark
  // would never be tested.
  ASSERT_TRUE(f.w->UseAbility(0, dendritic, 0, 600, 500));
  EXPECT_EQ(f.w->EffectsOn(marked.ID).size(), 1u);
  EXPECT_EQ(ability::Vulnerability(f.w->EffectsOn(marked.ID)), 0.3);
}

TEST(OnHitEffects, HitsLayTheirEffectAndRefreshIt) {
  Field f;
  unit::Unit& spinner = f.at(UnitType::Spinnerette, 0, 500, 500);
  unit::Unit& fang = f.at(UnitType::Fangboi, 0, 500, 700);
  unit::Unit& slowed = f.at(UnitType::Clanker, 1, 560, 500);
  unit::Unit& poisoned = f.at(UnitType::Clanker, 1, 560, 700);
  building::Building* site = f.w->SpawnBuilding(building::BuildingType::Foundry, 1, 900, 900);

  WorldTestAccess(*f.w).strike(spinner, slowed);
  WorldTestAccess(*f.w).strike(fang, poisoned);
  WorldTestAccess(*f.w).strike(fang, *site);
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(site->ID)) << "structures carry no effects";
  ASSERT_NE(f.effect(slowed.ID, AbilityType::Slow), nullptr);
  EXPECT_EQ(f.effect(slowed.ID, AbilityType::Slow)->Power, 0.2);
  ASSERT_NE(f.effect(poisoned.ID, AbilityType::Venom), nullptr);

  // Half a second later a second sting renews the venom to its full three seconds.
  for (int i = 0; i < 10; ++i) WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  // Read after the venom has had its half second, so the difference taken below is the sting's
  // damage alone.
  const int before = poisoned.HP;
  EXPECT_NEAR(f.effect(poisoned.ID, AbilityType::Venom)->Remaining, 2.5, 1e-9);
  WorldTestAccess(*f.w).strike(fang, poisoned);
  const int hit = before - poisoned.HP;
  ASSERT_EQ(f.w->EffectsOn(poisoned.ID).size(), 1u);
  EXPECT_EQ(f.effect(poisoned.ID, AbilityType::Venom)->Remaining, 3);
  // The venom runs out three seconds after the last sting, never stacked: 8 a second at most.
  const int afterHit = poisoned.HP;
  for (int i = 0; i < 80; ++i) WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  // Three seconds at 8 make 24. A fraction carried over from the first venom can complete one more
  // point, hence 25 as the upper bound.
  EXPECT_LE(afterHit - poisoned.HP, 25);
  EXPECT_GE(afterHit - poisoned.HP, 24);
  EXPECT_GT(hit, 0);
  EXPECT_FALSE(WorldTestAccess(*f.w).effects.contains(poisoned.ID));
}

TEST(OnHitEffects, VenomKillsCreditNobody) {
  Field f;
  unit::Unit& fang = f.at(UnitType::Fangboi, 0, 500, 500);
  unit::Unit& prey = f.at(UnitType::Mite, 1, 540, 500);
  prey.HP = 13;  // survives the 12 of the sting, not the venom
  ASSERT_FALSE(WorldTestAccess(*f.w).strike(fang, prey));
  ASSERT_TRUE(prey.Alive);
  // One hit point is left after the sting, and 0.4 a step takes it in the third step. The limit of
  // ten only keeps a failure from looping forever.
  for (int i = 0; i < 10 && prey.Alive; ++i) WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_FALSE(prey.Alive);
  EXPECT_EQ(fang.XP, 0);
}

TEST(Overclock, HastesTheWeaponWhileItLasts) {
  Field f;
  unit::Unit& u = f.at(UnitType::Overclocked, 0, 500, 500);
  const double normal = WorldTestAccess(*f.w).attackCooldown(u);
  ASSERT_TRUE(f.w->UseAbility(0, u.ID, 0, 0, 0));
  EXPECT_DOUBLE_EQ(WorldTestAccess(*f.w).attackCooldown(u), normal / 1.7);
  // Overclock lasts 6 s, or 120 steps; one more covers rounding in the countdown.
  for (int i = 0; i < 121; ++i) WorldTestAccess(*f.w).tickEffects(kStepSeconds);
  EXPECT_EQ(WorldTestAccess(*f.w).attackCooldown(u), normal);
}

TEST(Auras, APulseKillEarnsExperience) {
  Field f;
  unit::Unit& cell = f.at(UnitType::BCell, 0, 500, 500);
  unit::Unit& mite = f.at(UnitType::Mite, 1, 540, 500);
  // Exactly what one pulse deals to a Mite. Unlike venom, a pulse is dealt by the cell itself, so
  // the kill is credited to it.
  mite.HP = 6;
  auraStep(*f.w);
  EXPECT_FALSE(mite.Alive);
  EXPECT_EQ(cell.XP, unit::Value(UnitType::Mite));
}

}  // namespace
}  // namespace corv::world
