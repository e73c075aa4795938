/*
 * Checks strand weaving, canopy effects and the shroud on worlds of 2000 by 2000. Some cases run
 * whole steps through Tick, so that walking, standing time and ageing act together; others fill
 * Strands or Canopies by hand and call one rule through WorldTestAccess, so that a boundary
 * distance is met exactly. Strands are checked by index, which relies on weave appending new ones
 * at the end and erasing spent ones without reordering the rest.
 */
#include <gtest/gtest.h>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

// A missing list counts as zero, since weave creates it only when the first strand is laid.
size_t strands(const World& w) { return w.Strands ? w.Strands->size() : 0; }

}  // namespace

TEST(Strands, AStandingWeaverLaysOneStrandAndKeepsItFresh) {
  auto w = NewSized(2000, 2000);
  unit::Unit* spinner = unitAt(*w, UnitType::Spinnerette, 0, 500, 500);
  unit::Unit* mite = unitAt(*w, UnitType::Mite, 0, 1500, 1500);
  // At 20 steps to the second, 19 steps are 0.95 s, just short of kWeaveAfter. The two steps after
  // them reach 1.05 s, clear of any rounding at exactly 1.
  for (int i = 0; i < 19; ++i) w->Tick(kStepSeconds);
  EXPECT_EQ(strands(*w), 0u) << "not before a second of standing";
  for (int i = 0; i < 2; ++i) w->Tick(kStepSeconds);
  ASSERT_EQ(strands(*w), 1u);
  EXPECT_EQ(w->Strands->at(0).X, 500);
  // Exactly 12 and not a step less: weave ages the strands before it lays or refreshes them.
  EXPECT_EQ(w->Strands->at(0).Left, 12);
  // 100 steps are 5 s, so a strand nobody refreshed would be down to 7.
  for (int i = 0; i < 100; ++i) w->Tick(kStepSeconds);
  ASSERT_EQ(strands(*w), 1u) << "standing on refreshes the same strand";
  EXPECT_EQ(w->Strands->at(0).Left, 12);
  EXPECT_TRUE(WorldTestAccess(*w).creepAt(0, 500, 630).OwnSilk);
  EXPECT_TRUE(WorldTestAccess(*w).creepAt(1, 500, 630).EnemySilk);
  EXPECT_FALSE(mite->StillFor > 0) << "only weavers and bracers are watched";

  // A weaver that moves a little rewoves its strand; one that moves farther lays a second one.
  auto walkTo = [&](double cx, double cy) {
    command::Command c;
    c.Type = command::CommandType::Move;
    // The order places the unit's corner, while strands are laid at its centre, hence the half
    // size taken off.
    c.TargetX = cx - spinner->Width / 2;
    c.TargetY = cy - spinner->Height / 2;
    w->SetCommand(spinner->ID, c);
    // The order disappears on arrival. The cap of 200 steps, 10 s, ends the loop for a stuck unit
    // and also stays below the 12 s a strand lives.
    for (int i = 0; i < 200 && w->Commands.contains(spinner->ID); ++i) {
      w->Tick(kStepSeconds);
      EXPECT_LT(spinner->StillFor, 1) << "walking";
    }
    ASSERT_FALSE(w->Commands.contains(spinner->ID));
  };
  // 50 from the strand at 500 is under kReweave, so the old strand is refreshed where it lies.
  walkTo(550, 500);
  for (int i = 0; i < 30; ++i) w->Tick(kStepSeconds);
  EXPECT_EQ(strands(*w), 1u);
  walkTo(800, 500);
  // 800 is 300 away from the strand, but the weaver has not yet stood for a second there.
  EXPECT_EQ(strands(*w), 1u);
  for (int i = 0; i < 30; ++i) w->Tick(kStepSeconds);
  ASSERT_EQ(strands(*w), 2u);
  EXPECT_NEAR(w->Strands->at(1).X, 800, 1);

  // Strands nobody refreshes are gone 12 s later, and their silk with them.
  w->RemoveUnit(spinner->ID);
  // The strand at 500 was last refreshed before the second walk, so it runs out first.
  const double left = w->Strands->at(0).Left;
  int steps = 0;
  while (strands(*w) == 2 && steps < 1000) {
    w->Tick(kStepSeconds);
    ++steps;
  }
  EXPECT_NEAR(steps * kStepSeconds, left, kStepSeconds + 1e-9);
  ASSERT_EQ(strands(*w), 1u);
  EXPECT_NEAR(w->Strands->at(0).X, 800, 1) << "the younger one is kept";
  w->Tick(kStepSeconds);
  EXPECT_FALSE(WorldTestAccess(*w).creepAt(0, 500, 500).OwnSilk);
  EXPECT_TRUE(WorldTestAccess(*w).creepAt(0, 800, 500).OwnSilk);
  // 241 steps are 12.05 s, longer than a full strand life.
  for (int i = 0; i < 241; ++i) w->Tick(kStepSeconds);
  EXPECT_EQ(strands(*w), 0u);
  EXPECT_TRUE(w->Creep().empty());
}

TEST(Strands, EachWeaverRefreshesOnlyItsOwnersStrands) {
  auto w = NewSized(2000, 2000);
  // Player 1's strand lies only 20 from the weaver, so nothing but the owner check keeps it from
  // being refreshed.
  w->Strands = std::vector<Strand>{{500, 500, 1, 3}};
  unit::Unit* spinner = unitAt(*w, UnitType::Spinnerette, 0, 520, 500);
  // Set to the threshold itself, which already counts, so weave can be called without any steps
  // before it.
  spinner->StillFor = 1;
  WorldTestAccess(*w).weave(kStepSeconds);
  ASSERT_EQ(strands(*w), 2u);
  EXPECT_NEAR(w->Strands->at(0).Left, 3 - kStepSeconds, 1e-12);
  EXPECT_EQ(w->Strands->at(1).Owner, 0);
  // 65 away is no longer near enough to reweave.
  w->Strands = std::vector<Strand>{{520 - 65, 500, 0, 3}};
  WorldTestAccess(*w).weave(kStepSeconds);
  EXPECT_EQ(strands(*w), 2u);
  w->Strands = std::vector<Strand>{{520 - 64.9, 500, 0, 3}};
  WorldTestAccess(*w).weave(kStepSeconds);
  ASSERT_EQ(strands(*w), 1u);
  EXPECT_EQ(w->Strands->at(0).Left, 12);
}

TEST(Canopies, AgeAwayAndTangleEnemyFlyers) {
  auto w = NewSized(2000, 2000);
  // The first and third canopies overlap and share an owner; their different Left values tell
  // which one a query returned.
  w->Canopies = std::vector<Canopy>{{500, 500, 180, 0, 0.1}, {1500, 500, 180, 0, 5}, {520, 500, 180, 0, 9}};
  unit::Unit* buzzer = unitAt(*w, UnitType::Buzzer, 2, 500, 650);
  unit::Unit* own = unitAt(*w, UnitType::Spinnerette, 0, 500, 650);
  unit::Unit* ground = unitAt(*w, UnitType::Clanker, 2, 500, 600);
  // They stand among enemies: keep their weapons cold so the buzzer outlives the canopies.
  for (const unit::Unit* u : {buzzer, own, ground}) w->AttackStates[u->ID].CooldownLeft = 1e9;
  EXPECT_TRUE(WorldTestAccess(*w).tangled(*buzzer));
  EXPECT_FALSE(WorldTestAccess(*w).tangled(*own));
  EXPECT_FALSE(WorldTestAccess(*w).tangled(*ground)) << "only flyers tangle";
  ASSERT_NE(WorldTestAccess(*w).canopyOver(0, 500, 680), nullptr);
  EXPECT_EQ(WorldTestAccess(*w).canopyOver(0, 500, 680)->Left, 0.1) << "the first in list order";
  // (680, 500) is 180 from the first centre and 160 from the third. Both cover it, and the earlier
  // in the list wins; one unit farther only the third does.
  EXPECT_EQ(WorldTestAccess(*w).canopyOver(0, 500 + 180, 500)->Left, 0.1) << "its rim counts";
  EXPECT_EQ(WorldTestAccess(*w).canopyOver(0, 500 + 181, 500)->Left, 9);
  EXPECT_EQ(WorldTestAccess(*w).canopyOver(2, 500, 500), nullptr) << "another owner's canopy";
  EXPECT_EQ(WorldTestAccess(*w).canopyOver(0, 1000, 1000), nullptr);

  // Two steps of 0.05 s use up the first canopy's 0.1 s, and the other two move up in order.
  w->Tick(kStepSeconds);
  w->Tick(kStepSeconds);
  ASSERT_EQ(w->Canopies->size(), 2u);
  EXPECT_NEAR(w->Canopies->at(0).Left, 4.9, 1e-9);
  EXPECT_NEAR(w->Canopies->at(1).Left, 8.9, 1e-9);
  for (int i = 0; i < 177; ++i) w->Tick(kStepSeconds);
  EXPECT_EQ(w->Canopies->size(), 1u) << "8.9 s take 178 steps";
  // One step is left on paper; the second allows for rounding in the repeated subtraction.
  for (int i = 0; i < 2; ++i) w->Tick(kStepSeconds);
  EXPECT_TRUE(w->Canopies->empty());
  EXPECT_FALSE(WorldTestAccess(*w).tangled(*buzzer));
}

TEST(Silk, ShroudsRivuzivaGroundUnitsOnTheirOwnSilk) {
  auto w = NewSized(2000, 2000);
  w->Strands = std::vector<Strand>{{500, 500, 0, 12}, {1500, 500, 1, 12}};
  // Called by hand because this test never ticks.
  WorldTestAccess(*w).spreadCreep(0);
  struct Case {
    const char* what;
    UnitType type;
    int owner;
    double x;
    double revealed;
    bool shrouded;
  };
  // Each later case changes one thing from the first: the reveal timer, the unit type or the
  // place.
  const Case cases[] = {
      {"on own silk", UnitType::Spiderling, 0, 500, 0, true},
      {"revealed", UnitType::Spiderling, 0, 500, 2.5, false},
      {"flying", UnitType::Spinnerette, 0, 500, 0, false},
      {"on enemy silk", UnitType::Spiderling, 0, 1500, 0, false},
      {"off the silk", UnitType::Spiderling, 0, 1000, 0, false},
      {"another faction", UnitType::Clanker, 0, 500, 0, false},
  };
  for (const Case& c : cases) {
    unit::Unit* u = unitAt(*w, c.type, c.owner, c.x, 500);
    u->Revealed = c.revealed;
    EXPECT_EQ(w->Shrouded(*u), c.shrouded) << c.what;
    // Removed so that no unit is still standing there when the next case runs.
    w->RemoveUnit(u->ID);
  }
}

TEST(Canopies, HideGroundUnitsFromThoseOutsideTheWeb) {
  // The target stands under its owner's canopy (radius 180 around (1000, 1000)); one viewer unit
  // of player 1 stands somewhere.
  struct Case {
    const char* what;
    UnitType target;
    int canopyOwner;
    double tx, ty;
    UnitType viewer;
    double vx, vy;
    bool visible;
  };
  // Viewers 250 from the centre are outside the web of 180, those at 150 inside. In the "too far"
  // case both units stand 150 from the centre on opposite sides, 300 apart.
  const Case cases[] = {
      {"watched from outside", UnitType::Spiderling, 0, 1000, 1000, UnitType::Clanker, 1000, 1250, false},
      {"watched from under the web", UnitType::Spiderling, 0, 1000, 1000, UnitType::Clanker, 1000, 1150,
       true},
      {"under the web but too far", UnitType::Spiderling, 0, 850, 1000, UnitType::Clanker, 1150, 1000, false},
      {"a detector outside sees it", UnitType::Spiderling, 0, 1000, 1100, UnitType::Dendritic, 1000, 1250,
       true},
      {"a flyer is never hidden", UnitType::Spinnerette, 0, 1000, 1000, UnitType::Clanker, 1000, 1250, true},
      {"another player's web", UnitType::Spiderling, 2, 1000, 1000, UnitType::Clanker, 1000, 1250, true},
      {"outside its own web", UnitType::Spiderling, 0, 1000, 1200, UnitType::Clanker, 1000, 1350, true},
  };
  for (const Case& c : cases) {
    // A fresh world for each case, so that an earlier viewer cannot see the next target.
    auto w = NewSized(2000, 2000);
    w->Canopies = std::vector<Canopy>{{1000, 1000, 180, c.canopyOwner, 20}};
    unit::Unit* t = unitAt(*w, c.target, 0, c.tx, c.ty);
    unitAt(*w, c.viewer, 1, c.vx, c.vy);
    // The rule is asked alone first, then through VisibleTo, whose answer must agree with it.
    EXPECT_EQ(WorldTestAccess(*w).hiddenUnderCanopy(1, *t), !c.visible) << c.what;
    EXPECT_EQ(w->VisibleTo(1, *t), c.visible) << c.what;
    EXPECT_TRUE(w->VisibleTo(0, *t)) << c.what << ": its owner always sees it";
  }
}

}  // namespace corv::world
