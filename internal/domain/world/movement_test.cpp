#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using command::Command;
using command::CommandType;
using unit::UnitType;

bool centreBlocked(const World& w, const unit::Unit& u) {
  const auto [cx, cy] = u.Center();
  const pathfinding::Point p = pathfinding::ToGrid(cx, cy);
  return w.Grid.IsCollidable(p.X, p.Y);
}

TEST(AdvanceOrder, ArrivalOnTheSpotAndOneShort) {
  auto w = NewSized(640, 640);
  auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 100, 100);
  u->Speed = 1000;
  auto r = WorldTestAccess(*w).advanceOrder(*u, moveTo(100, 100), kStepSeconds);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.going);
  EXPECT_EQ(u->DirtyMask & state::DirtyMoved, state::DirtyNew & state::DirtyMoved) << "new units start dirty";
  u->Clean();
  r = WorldTestAccess(*w).advanceOrder(*u, moveTo(100, 100), kStepSeconds);
  EXPECT_EQ(u->DirtyMask, 0) << "no move when already there";

  u->Speed = 20;  // 1 per step
  r = WorldTestAccess(*w).advanceOrder(*u, moveTo(101, 100), kStepSeconds);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(u->X, 101);
  EXPECT_EQ(u->Y, 100);
}

// Walks u under a move order with advanceOrder until it ends; returns the steps taken.
int walk(World& w, unit::Unit& u, Command c, int limit, bool* neverBlocked) {
  for (int i = 1; i <= limit; ++i) {
    ++w.TickNum;
    auto r = WorldTestAccess(w).advanceOrder(u, c, kStepSeconds);
    c = r.order;
    if (centreBlocked(w, u)) *neverBlocked = false;
    if (r.done || !r.going) return i;
  }
  return limit + 1;
}

TEST(AdvanceOrder, WalksAroundWallsAndBuildings) {
  auto w = NewSized(1280, 1280);
  // A wall of terrain from the top with its end at row 50, and a building lower down.
  for (int y = 0; y <= 50; ++y) w->Grid.SetStatic(30, y);
  w->SpawnBuilding(building::BuildingType::EggSac, 1, 600, 900);
  struct Case {
    const char* name;
    double x, y, tx, ty;
  };
  const std::vector<Case> cases = {
      {"around the end of a wall", 200, 200, 700, 200},
      {"around a building", 620, 800, 640, 1100},
  };
  for (const Case& c : cases) {
    auto* u = w->SpawnUnit(UnitType::Spiderling, 0, c.x, c.y);
    bool clear = true;
    const int steps = walk(*w, *u, moveTo(c.tx, c.ty), 2000, &clear);
    EXPECT_LE(steps, 2000) << c.name;
    EXPECT_EQ(u->X, c.tx) << c.name;
    EXPECT_EQ(u->Y, c.ty) << c.name;
    EXPECT_TRUE(clear) << c.name << ": walked through a blocked cell";
  }
}

TEST(AdvanceOrder, CrowdedUnitsStopShortButWorkersDoNot) {
  auto w = NewSized(1280, 1280);
  // The target is 5 away from each unit: inside a Spiderling's arrival slack.
  const double slack = ArrivalSlack(*w->SpawnUnit(UnitType::Spiderling, 0, 900, 900));
  ASSERT_GT(slack, 5);
  auto* a = w->SpawnUnit(UnitType::Spiderling, 0, 500, 500);
  w->SpawnUnit(UnitType::Spiderling, 0, 520, 500);  // a comrade within the crowd gap
  auto* worker = w->SpawnUnit(UnitType::Mite, 0, 500, 520);
  w->SpawnUnit(UnitType::Spiderling, 1, 200, 200);
  auto* alone = w->SpawnUnit(UnitType::Spiderling, 1, 200, 205);
  ++w->TickNum;
  a->Speed = 1;
  auto r = WorldTestAccess(*w).advanceOrder(*a, moveTo(505, 500), kStepSeconds);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(a->X, 500) << "stopped where it stood";

  worker->Speed = 1;
  r = WorldTestAccess(*w).advanceOrder(*worker, moveTo(505, 520), kStepSeconds);
  EXPECT_FALSE(r.done);
  EXPECT_GT(worker->X, 500);

  // Owner 1's pair crowds each other; once the comrade walks off, the unit goes on.
  alone->Speed = 1;
  EXPECT_TRUE(WorldTestAccess(*w).advanceOrder(*alone, moveTo(203, 205), kStepSeconds).done);
  w->Units.at(alone->ID - 1).Move(600, 200);
  ++w->TickNum;  // the index is rebuilt at the next step
  EXPECT_FALSE(WorldTestAccess(*w).advanceOrder(*alone, moveTo(203, 205), kStepSeconds).done);
}

TEST(AdvanceOrder, FailedSearchBacksOffTwentySteps) {
  auto w = NewSized(1280, 1280);
  // The goal is walled in all round.
  for (int y = 40; y <= 50; ++y) {
    for (int x = 40; x <= 50; ++x) {
      if (x == 40 || x == 50 || y == 40 || y == 50) w->Grid.SetStatic(x, y);
    }
  }
  auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 100, 100);
  const Command c = moveTo(720, 720);
  const pathfinding::Point goal = pathfinding::ToGrid(720 + u->Width / 2, 720 + u->Height / 2);
  auto searches = [&] {
    return WorldTestAccess(*w).flowFields ? WorldTestAccess(*w).flowFields->requests[goal] : 0;
  };
  w->TickNum = 1;
  auto r = WorldTestAccess(*w).advanceOrder(*u, c, kStepSeconds);
  EXPECT_FALSE(r.going);
  EXPECT_EQ(searches(), 1);
  EXPECT_EQ(WorldTestAccess(*w).pathRetry.at(u->ID), 21u);
  for (uint32_t t = 2; t <= 20; ++t) {
    w->TickNum = t;
    EXPECT_FALSE(WorldTestAccess(*w).advanceOrder(*u, c, kStepSeconds).going);
  }
  EXPECT_EQ(searches(), 1) << "no search during the back-off";
  EXPECT_EQ(u->X, 100);
  w->TickNum = 21;
  WorldTestAccess(*w).advanceOrder(*u, c, kStepSeconds);
  EXPECT_EQ(searches(), 2);

  // Through the step: a move order given during the back-off ends at once.
  w->SetCommand(u->ID, c);
  w->TickNum = 25;
  w->Tick(kStepSeconds);
  EXPECT_FALSE(w->Commands.contains(u->ID));
  EXPECT_EQ(u->X, 100);
}

TEST(StepToward, RoutesAcrossAWallReportArrivalOnlyOnTheStraight) {
  auto w = NewSized(1280, 1280);
  for (int y = 0; y <= 40; ++y) w->Grid.SetStatic(30, y);
  auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 300, 300);
  bool routed = false;
  int arrivedAt = 0;
  for (int i = 1; i <= 2000 && arrivedAt == 0; ++i) {
    ++w->TickNum;
    const bool inRoute = WorldTestAccess(*w).routes && WorldTestAccess(*w).routes->contains(u->ID);
    routed = routed || inRoute;
    if (WorldTestAccess(*w).stepToward(*u, 700, 300, kStepSeconds)) {
      arrivedAt = i;
      EXPECT_FALSE(WorldTestAccess(*w).routes->contains(u->ID)) << "the straight road drops the route";
    }
    EXPECT_FALSE(centreBlocked(*w, *u));
  }
  EXPECT_TRUE(routed);
  ASSERT_GT(arrivedAt, 0);
  EXPECT_EQ(u->X, 700);
  EXPECT_EQ(u->Y, 300);
}

TEST(FormationSpacingTest, WidestNonWorker) {
  const unit::Unit mite = unit::New(1, UnitType::Mite, 0, 0, 0);
  const unit::Unit spider = unit::New(2, UnitType::Spiderling, 0, 0, 0);
  EXPECT_EQ(FormationSpacing({&mite, &mite}), 28);
  EXPECT_EQ(FormationSpacing({}), 28);
  EXPECT_EQ(FormationSpacing({&mite, &spider}), std::max(28.0, 0.8 * unit::DrawnWidth(spider.Width) + 4));
}

TEST(Separation, PushesPairsApartByTheirRules) {
  auto w = NewSized(1280, 1280);
  // Different owners, footprints 20 wide, centres 10 apart: equal pushes along the line.
  auto* a = w->SpawnUnit(UnitType::Spiderling, 0, 300, 300);
  auto* b = w->SpawnUnit(UnitType::Spiderling, 1, 306, 308);
  ASSERT_EQ(a->Width, 20);
  // Two on exactly one spot stay together.
  auto* c = w->SpawnUnit(UnitType::Spiderling, 0, 700, 700);
  auto* d = w->SpawnUnit(UnitType::Spiderling, 0, 700, 700);
  // Fliers take no part.
  auto* f = w->SpawnUnit(UnitType::Buzzer, 0, 300, 300);
  ASSERT_TRUE(f->Flying);
  for (auto& [id, u] : w->Units) u.Clean();
  WorldTestAccess(*w).separateUnits();
  const double o = std::max(20.0, 0.275 * 2 * unit::DrawnWidth(20));
  const auto [ax, ay] = a->Center();
  const auto [bx, by] = b->Center();
  EXPECT_NEAR(std::hypot(ax - bx, ay - by), o, 1e-9);
  // Equal shares along the original line: the midpoint stays put and the direction is kept.
  EXPECT_NEAR((ax + bx) / 2, 313, 1e-9);
  EXPECT_NEAR((ay + by) / 2, 314, 1e-9);
  EXPECT_NEAR((bx - ax) / (by - ay), 6.0 / 8.0, 1e-9);
  EXPECT_NE(a->DirtyMask, 0);
  EXPECT_EQ(c->X, 700);
  EXPECT_EQ(d->X, 700);
  EXPECT_EQ(f->X, 300);
  EXPECT_EQ(f->DirtyMask, 0);

  // Same owner, no workers: they keep 0.4 of their drawn widths apart; with a worker only the
  // footprints count.
  auto* m = w->SpawnUnit(UnitType::Spiderling, 0, 1000, 1000);
  auto* n = w->SpawnUnit(UnitType::Spiderling, 0, 1030, 1000);
  auto* k = w->SpawnUnit(UnitType::Mite, 0, 1000, 1200);
  auto* l = w->SpawnUnit(UnitType::Spiderling, 0, 1000 + k->Width / 2 + 10 + 5, 1200);
  WorldTestAccess(*w).separateUnits();
  EXPECT_NEAR(n->Center().first - m->Center().first, 0.4 * 2 * unit::DrawnWidth(20), 1e-9);
  EXPECT_EQ(l->X, 1000 + k->Width / 2 + 15) << "already far enough apart";
}

TEST(KeepOffTerrain, PushedUnitsGoBackOrSlide) {
  auto w = NewSized(1280, 1280);
  // Column 20 is terrain from row 0 to row 30.
  for (int y = 0; y <= 30; ++y) w->Grid.SetStatic(20, y);
  struct Case {
    const char* name;
    double sx, sy;  // start of the step (top-left)
    double ex, ey;  // where the step left it
    bool hasStart;
    double wantX, wantY;
  };
  // A Spiderling is 20 wide: its centre is its top-left + 10.
  const std::vector<Case> cases = {
      {"keeps the vertical part", 300, 200, 316, 210, true, 300, 210},
      {"keeps the horizontal part", 300, 500, 316, 480, true, 316, 500},
      // Centre in cell (20, 19); the first ring's nearest free cell, upper rows first, is (19, 19).
      {"no start: nearest free cell", 0, 0, 316, 300, false, 16 * 19 + 8 - 10, 16 * 19 + 8 - 10},
  };
  for (const Case& c : cases) {
    auto* u = w->SpawnUnit(UnitType::Spiderling, 0, c.ex, c.ey);
    std::unordered_map<uint64_t, Vec2> start;
    if (c.hasStart) start[u->ID] = Vec2{c.sx, c.sy};
    ASSERT_TRUE(centreBlocked(*w, *u)) << c.name;
    u->Clean();
    WorldTestAccess(*w).keepOffTerrain(start);
    EXPECT_FALSE(centreBlocked(*w, *u)) << c.name;
    EXPECT_NE(u->DirtyMask, 0) << c.name;
    EXPECT_EQ(u->X, c.wantX) << c.name;
    EXPECT_EQ(u->Y, c.wantY) << c.name;
    w->RemoveUnit(u->ID);
  }
  // Both axes blocked: back to the start.
  for (int x = 10; x <= 30; ++x) w->Grid.SetStatic(x, 31);
  w->Grid.SetStatic(21, 33);
  auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 332, 490);
  std::unordered_map<uint64_t, Vec2> start{{u->ID, Vec2{300, 520}}};
  WorldTestAccess(*w).keepOffTerrain(start);
  EXPECT_EQ(u->X, 300);
  EXPECT_EQ(u->Y, 520);
}

}  // namespace
}  // namespace corv::world

namespace corv::world {
namespace {

TEST(AdvanceOrder, PennedCrowdBacksOffAndStaysPut) {
  auto w = NewSized(1280, 1280);
  w->EnsurePlayer(0);
  // A closed pen from cell 10 to cell 20 each way.
  for (int i = 10; i <= 20; ++i) {
    w->Grid.SetStatic(i, 10);
    w->Grid.SetStatic(i, 20);
    w->Grid.SetStatic(10, i);
    w->Grid.SetStatic(20, i);
  }
  std::vector<unit::Unit*> crowd;
  for (int i = 0; i < 4; ++i) crowd.push_back(w->SpawnUnit(unit::UnitType::Spiderling, 0, 200 + 20 * i, 240));
  for (auto* u : crowd) w->SetCommand(u->ID, moveTo(900, 900));
  for (int i = 0; i < 5; ++i) w->Tick(kStepSeconds);
  for (auto* u : crowd) {
    EXPECT_FALSE(w->Commands.contains(u->ID)) << "no way out ends the order";
    EXPECT_EQ(WorldTestAccess(*w).pathRetry.at(u->ID), 21u);
    EXPECT_FALSE(centreBlocked(*w, *u));
    EXPECT_GT(u->Center().first, 176) << "still inside the pen";
    EXPECT_LT(u->Center().first, 320) << "still inside the pen";
  }
}

}  // namespace
}  // namespace corv::world
