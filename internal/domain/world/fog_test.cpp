#include <gtest/gtest.h>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using fog::State;
using unit::UnitType;

int visibleCells(const fog::Grid& g) {
  int n = 0;
  for (int r = 0; r < g.Height(); ++r) {
    for (int c = 0; c < g.Width(); ++c) n += g.CellState(c, r) == State::Visible;
  }
  return n;
}

double mid(int cell) { return (cell + 0.5) * fog::kCellSize; }

TEST(FogUpdate, EveryPlayerSeesWhatItsUnitsAndStructuresSee) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  unitAt(*w, UnitType::Clanker, 0, mid(10), mid(10));  // sight 100: four cells out
  unitAt(*w, UnitType::Clanker, 7, mid(40), mid(40));  // not a player of the match
  WorldTestAccess(*w).updateFog();
  const fog::Grid* g0 = w->Fog->Lookup(0);
  ASSERT_NE(g0, nullptr);
  EXPECT_EQ(visibleCells(*g0), 49);
  EXPECT_TRUE(g0->IsVisible(mid(14), mid(10)));
  EXPECT_FALSE(g0->IsVisible(mid(15), mid(10)));
  ASSERT_NE(w->Fog->Lookup(1), nullptr) << "every player of the match gets a grid";
  EXPECT_EQ(visibleCells(*w->Fog->Lookup(1)), 0);
  EXPECT_EQ(w->Fog->Lookup(7), nullptr);
}

TEST(FogUpdate, StructuresRevealAsFarAsTheyAreBuilt) {
  // A Foundry sees 180: 6 cells when finished, 3 at half (90), nothing at 0%.
  struct Case {
    double built;
    int reach;  // cells straight out that are visible; -1 for none at all
  } cases[] = {{1, 6}, {0.5, 3}, {0.01, 1}, {0, -1}};
  for (const Case& c : cases) {
    auto w = NewSized(2000, 2000);
    w->EnsurePlayer(0);
    building::Building* b = w->SpawnBuilding(BuildingType::Foundry, 0, mid(20) - 64, mid(20) - 64);
    b->BuiltPercent = c.built;
    WorldTestAccess(*w).updateFog();
    const fog::Grid& g = w->Fog->Grid(0);
    if (c.reach < 0) {
      EXPECT_EQ(visibleCells(g), 0) << c.built;
      continue;
    }
    EXPECT_TRUE(g.IsVisible(mid(20 + c.reach), mid(20))) << c.built;
    EXPECT_FALSE(g.IsVisible(mid(21 + c.reach), mid(20))) << c.built;
  }
}

TEST(FogUpdate, PlateausMaskWhatGroundUnitsBelowCanSee) {
  // Columns 20 to 29 of rows 0 to 62 are a plateau.
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->SetPlateaus({Plateau{{{640, -10}, {960, -10}, {960, 2010}, {640, 2010}}}});
  unit::Unit* below = unitAt(*w, UnitType::Clanker, 0, mid(15), mid(30));
  below->Sight = 3000;
  WorldTestAccess(*w).updateFog();
  const fog::Grid& g = w->Fog->Grid(0);
  EXPECT_TRUE(g.IsVisible(mid(19), mid(30)));
  EXPECT_TRUE(g.IsVisible(mid(40), mid(30)));  // beyond the plateau, seen past it
  for (int r = 0; r < g.Height(); ++r) {
    for (int c = 20; c < 30; ++c) ASSERT_NE(g.CellState(c, r), State::Visible) << c << "," << r;
  }

  // A flier, and a ground unit standing on the plateau, both see onto it.
  struct Case {
    const char* what;
    UnitType type;
    double cx;
  } cases[] = {{"a flier below", UnitType::Buzzer, mid(15)},
               {"a ground unit on top", UnitType::Clanker, mid(25)}};
  for (const Case& c : cases) {
    auto v = NewSized(2000, 2000);
    v->EnsurePlayer(0);
    v->SetPlateaus(*w->Plateaus);
    unitAt(*v, c.type, 0, c.cx, mid(30))->Sight = 3000;
    WorldTestAccess(*v).updateFog();
    EXPECT_TRUE(v->Fog->Grid(0).IsVisible(mid(25), mid(30))) << c.what;
    EXPECT_TRUE(v->Fog->Grid(0).IsVisible(mid(5), mid(30))) << c.what;
  }
}

TEST(FogUpdate, TheStepRefreshesFogLastAndKeepsWhatWasExplored) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  unit::Unit* u = unitAt(*w, UnitType::Clanker, 0, mid(10), mid(10));
  w->Tick(kStepSeconds);
  EXPECT_TRUE(w->Fog->Grid(0).IsVisible(mid(10), mid(10)));

  // The unit dies: its last sight stays explored, nothing is visible, nothing unexplored returns.
  u->HP = 0;
  u->Alive = false;
  w->Tick(kStepSeconds);
  const fog::Grid& g = w->Fog->Grid(0);
  EXPECT_EQ(visibleCells(g), 0);
  EXPECT_EQ(g.CellState(10, 10), State::Explored);
  EXPECT_EQ(g.CellState(30, 30), State::Unexplored);
}

TEST(FogUpdate, NothingWithoutAFogManager) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  unitAt(*w, UnitType::Clanker, 0, 500, 500);
  w->Fog.reset();
  WorldTestAccess(*w).updateFog();  // does nothing, and nothing breaks
  EXPECT_EQ(w->Fog, nullptr);
  EXPECT_FALSE(w->HighGround(500, 500));
}

}  // namespace
}  // namespace corv::world
