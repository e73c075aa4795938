#include <gtest/gtest.h>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using pathfinding::Point;

TEST(LineOpen, CellsAlongTheSegment) {
  struct Case {
    const char* name;
    std::vector<Point> solid;
    double x0, y0, x1, y1;
    bool open;
  };
  const std::vector<Case> cases = {
      {"point to itself in a free cell", {}, 20, 20, 20, 20, true},
      {"point to itself in a solid cell", {{1, 1}}, 20, 20, 20, 20, false},
      {"corner walk with everything free", {}, 8, 8, 40, 40, true},
      {"corner walk: diagonal cell solid", {{1, 1}}, 8, 8, 40, 40, false},
      {"corner walk: cell beside the first corner, right", {{1, 0}}, 8, 8, 40, 40, false},
      {"corner walk: cell beside the first corner, below", {{0, 1}}, 8, 8, 40, 40, false},
      {"corner walk: cell beside the second corner, right", {{2, 1}}, 8, 8, 40, 40, false},
      {"corner walk: cell beside the second corner, below", {{1, 2}}, 8, 8, 40, 40, false},
      {"corner walk ignores cells off the corners", {{2, 0}, {0, 2}}, 8, 8, 40, 40, true},
      {"horizontal past a solid cell one row down", {{3, 1}}, 8, 8, 100, 8, true},
      {"horizontal through a solid cell", {{3, 0}}, 8, 8, 100, 8, false},
      {"leftward and upward", {}, 100, 90, 3, 2, true},
      {"start cell solid", {{6, 5}}, 100, 90, 3, 2, false},
      {"end cell solid", {{0, 0}}, 100, 90, 3, 2, false},
      {"left of the world is outside", {}, 8, 8, -3, 8, false},
  };
  auto w = NewSized(320, 320);
  for (const Case& c : cases) {
    auto test = [&](int x, int y) {
      if (!w->Grid.Valid(x, y)) return true;
      for (const Point& p : c.solid) {
        if (p.X == x && p.Y == y) return true;
      }
      return false;
    };
    EXPECT_EQ(WorldTestAccess(*w).lineOpen(test, c.x0, c.y0, c.x1, c.y1), c.open) << c.name;
  }
}

TEST(SolidFor, UnitsLeaveTheirBuildingAndEnterTheirGoal) {
  auto w = NewSized(640, 640);
  auto* home = w->SpawnBuilding(building::BuildingType::SilkMill, 0, 96, 96);
  const double hx = home->CenterX(), hy = home->CenterY();
  // From inside the building to open ground.
  EXPECT_FALSE(WorldTestAccess(*w).openLine(hx, hy, 500, hy));
  EXPECT_TRUE(WorldTestAccess(*w).lineOpen(WorldTestAccess(*w).solidFor(hx, hy, 500, hy), hx, hy, 500, hy));
  // Into the building from outside.
  EXPECT_TRUE(WorldTestAccess(*w).lineOpen(WorldTestAccess(*w).solidFor(500, hy, hx, hy), 500, hy, hx, hy));
  // A second building across the way still blocks.
  w->SpawnBuilding(building::BuildingType::SilkMill, 0, 320, 96);
  EXPECT_FALSE(WorldTestAccess(*w).lineOpen(WorldTestAccess(*w).solidFor(hx, hy, 600, hy), hx, hy, 600, hy));
  // Without a building on the line only terrain and the outside count.
  w->Grid.SetStatic(20, 30);
  EXPECT_TRUE(WorldTestAccess(*w).lineOpen(WorldTestAccess(*w).solidFor(8, 440, 600, 440), 8, 440, 600, 440));
  EXPECT_FALSE(
      WorldTestAccess(*w).lineOpen(WorldTestAccess(*w).solidFor(8, 488, 600, 488), 8, 488, 600, 488));
}

TEST(NearestOpenCell, RingOrderAndTies) {
  auto g = pathfinding::NewGrid(20, 20);
  // Block the whole first ring around (5, 5) except the cells named per case.
  struct Case {
    const char* name;
    std::vector<Point> free;
    std::optional<Point> want;
  };
  const std::vector<Case> cases = {
      {"upper row wins a tie", {{5, 4}, {4, 5}}, Point{5, 4}},
      {"in one row the left one wins", {{6, 5}, {4, 5}}, Point{4, 5}},
      {"side beats corner", {{4, 4}, {6, 5}}, Point{6, 5}},
      {"second ring when the first is closed", {}, Point{5, 3}},
  };
  for (const Case& c : cases) {
    auto grid = pathfinding::NewGrid(20, 20);
    for (int y = 4; y <= 6; ++y) {
      for (int x = 4; x <= 6; ++x) {
        bool keep = x == 5 && y == 5;
        for (const Point& p : c.free) keep = keep || (p.X == x && p.Y == y);
        if (!keep) grid.SetCollidable(x, y, true);
      }
    }
    const auto got = nearestOpenCell(grid, 5, 5, 3);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
  // The cell itself is never the answer, and a closed neighbourhood gives none.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) g.SetStatic(x, y);
  }
  EXPECT_FALSE(nearestOpenCell(g, 5, 5, 24).has_value());
}

class PathToTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = NewSized(1600, 1600);
    // A wall with a gap, so searches have something to go around.
    for (int y = 0; y < 80; ++y) {
      if (y != 70) w->Grid.SetStatic(50, y);
    }
  }
  int requests(Point g) const {
    const auto it = WorldTestAccess(*w).flowFields->requests.find(g);
    return it == WorldTestAccess(*w).flowFields->requests.end() ? 0 : it->second;
  }
  std::unique_ptr<World> w;
};

TEST_F(PathToTest, PopularGoalsShareAFlowField) {
  const Point goal{70, 10};
  const auto [gx, gy] = pathfinding::FromGrid(goal.X, goal.Y);
  std::vector<Point> first;
  for (int i = 0; i < 4; ++i) {
    first = WorldTestAccess(*w).pathTo(100 + i * 16, 200, gx, gy);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), goal);
    EXPECT_EQ(requests(goal), i + 1);
    EXPECT_TRUE(WorldTestAccess(*w).flowFields->fields.empty());
  }
  // The fifth request builds the field; later ones from anywhere descend it without searching.
  EXPECT_EQ(WorldTestAccess(*w).pathTo(100, 600, gx, gy).back(), goal);
  ASSERT_TRUE(WorldTestAccess(*w).flowFields->fields.contains(goal));
  const auto far = WorldTestAccess(*w).pathTo(24, 1400, gx, gy);
  EXPECT_EQ(far.back(), goal);
  EXPECT_EQ(far, pathfinding::PathFrom(WorldTestAccess(*w).flowFields->fields.at(goal), 24, 1400));
  EXPECT_EQ(requests(goal), 4);

  // A building anywhere empties the cache, with its costs kept for reuse; the counts survive,
  // so the next request builds a new field at once.
  w->SpawnBuilding(building::BuildingType::SilkMill, 0, 1200, 1200);
  EXPECT_FALSE(WorldTestAccess(*w).pathTo(100, 200, gx, gy).empty());
  EXPECT_EQ(WorldTestAccess(*w).flowFields->fields.size(), 1u);
  EXPECT_TRUE(WorldTestAccess(*w).spareFlowCosts.empty()) << "the released costs went into the new field";
  EXPECT_EQ(requests(goal), 4);

  // After the window everything starts over with A*.
  w->TickNum += 100;
  EXPECT_FALSE(WorldTestAccess(*w).pathTo(100, 200, gx, gy).empty());
  EXPECT_TRUE(WorldTestAccess(*w).flowFields->fields.empty());
  EXPECT_EQ(WorldTestAccess(*w).spareFlowCosts.size(), 1u);
  EXPECT_EQ(requests(goal), 1);
}

TEST_F(PathToTest, FieldLimitFallsBackToSearch) {
  WorldTestAccess(*w).pathTo(0, 0, 0, 0);  // makes the cache
  for (int i = 0; i < 48; ++i) WorldTestAccess(*w).flowFields->fields.emplace(Point{90, i}, std::nullopt);
  const Point goal{70, 10};
  const auto [gx, gy] = pathfinding::FromGrid(goal.X, goal.Y);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(WorldTestAccess(*w).pathTo(100, 200, gx, gy).back(), goal);
  EXPECT_EQ(requests(goal), 6);
  EXPECT_EQ(WorldTestAccess(*w).flowFields->fields.size(), 48u);
}

TEST_F(PathToTest, RepairsAndTrivialRequests) {
  // Start and goal in one cell: that cell.
  EXPECT_EQ(WorldTestAccess(*w).pathTo(100, 100, 110, 105), (std::vector<Point>{{6, 6}}));
  // A goal inside a building ends in the nearest free cell.
  auto* b = w->SpawnBuilding(building::BuildingType::SilkMill, 0, 400, 400);
  const auto p = WorldTestAccess(*w).pathTo(100, 400, b->CenterX(), b->CenterY());
  ASSERT_FALSE(p.empty());
  const pathfinding::Grid& g = w->Grid;
  EXPECT_FALSE(g.IsCollidable(p.back().X, p.back().Y));
  const Point centre = pathfinding::ToGrid(b->CenterX(), b->CenterY());
  const auto want = nearestOpenCell(g, centre.X, centre.Y, 12);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(p.back(), *want);
  // A goal walled in all round gives no path, and is remembered as such once popular.
  for (int y = 88; y <= 92; ++y) {
    for (int x = 88; x <= 92; ++x) {
      if (x == 88 || x == 92 || y == 88 || y == 92) w->Grid.SetStatic(x, y);
    }
  }
  const auto [gx, gy] = pathfinding::FromGrid(90, 90);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(WorldTestAccess(*w).pathTo(100, 100, gx, gy).empty());
  ASSERT_TRUE(WorldTestAccess(*w).flowFields->fields.contains(Point{90, 90}));
}

}  // namespace
}  // namespace corv::world
