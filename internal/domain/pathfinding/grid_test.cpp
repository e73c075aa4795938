#include "internal/domain/pathfinding/grid.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corv::pathfinding {
namespace {

TEST(GridTest, WorldSizeGivesOneExtraColumnAndRow) {
  // The world's grid has WorldW/16 + 1 columns (integer division), so the last column reaches past
  // the world's edge.
  Grid g = NewGrid(2000 / 16 + 1, 2000 / 16 + 1);
  EXPECT_EQ(g.Bounds(), std::make_pair(126, 126));
  EXPECT_EQ(g.Version(), 0u);
  EXPECT_FALSE(g.IsCollidable(125, 125));
  EXPECT_TRUE(g.IsCollidable(126, 125));

  Grid empty = NewGrid(-3, 5);
  EXPECT_EQ(empty.Bounds(), std::make_pair(0, 5));
  EXPECT_TRUE(empty.IsCollidable(0, 0));
}

TEST(GridTest, ToGridTruncatesTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    Point want;
  };
  // clang-format off
  const Case cases[] = {
      {-8, 40, {0, 2}},       // up to 16 units left of the world still lands in column 0
      {0, 0, {0, 0}},
      {15.999, 16, {0, 1}},
      {-15.999, -16, {0, -1}},
      {-16.5, 100.5, {-1, 6}},
      {6399, 6400, {399, 400}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(ToGrid(c.x, c.y), c.want) << c.x << "," << c.y;
  }

  // Values no map can hold land far outside every grid instead of overflowing the conversion.
  Grid g = NewGrid(10, 10);
  for (double bad : {nan, inf, -inf, 1e300, -1e300}) {
    const Point p = ToGrid(bad, 8);
    EXPECT_FALSE(g.Valid(p.X, p.Y)) << bad;
    EXPECT_TRUE(g.IsCollidable(p.X, p.Y)) << bad;
    EXPECT_EQ(p.Y, 0);
  }
}

TEST(GridTest, FromGridIsTheCellCentre) {
  EXPECT_EQ(FromGrid(0, 0), std::make_pair(8.0, 8.0));
  EXPECT_EQ(FromGrid(3, 2), std::make_pair(56.0, 40.0));
  EXPECT_EQ(FromGrid(-1, 0), std::make_pair(-8.0, 8.0));
  const auto [x, y] = FromGrid(7, 9);
  EXPECT_EQ(ToGrid(x, y), (Point{7, 9}));
}

TEST(GridTest, LayersAndCellTests) {
  Grid g = NewGrid(4, 3);
  g.SetCollidable(1, 0, true);  // a building
  g.SetStatic(2, 0);            // terrain
  g.SetCollidable(3, 0, true);  // a building standing on terrain
  g.SetStatic(3, 0);

  struct Case {
    int x, y;
    bool collidable, isStatic, structure;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, false, false, false},  // free
      {1, 0, true, false, true},    // building only
      {2, 0, true, true, false},    // terrain only
      {3, 0, true, true, false},    // both: not a structure cell, terrain wins
      {-1, 0, true, true, false},   // outside reads as blocked, never as a structure
      {4, 0, true, true, false},
      {0, 3, true, true, false},
      {0, -1, true, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(g.Valid(c.x, c.y), c.x >= 0 && c.x < 4 && c.y >= 0 && c.y < 3) << c.x << "," << c.y;
    EXPECT_EQ(g.IsCollidable(c.x, c.y), c.collidable) << c.x << "," << c.y;
    EXPECT_EQ(g.IsStatic(c.x, c.y), c.isStatic) << c.x << "," << c.y;
    EXPECT_EQ(g.IsStructure(c.x, c.y), c.structure) << c.x << "," << c.y;
  }

  // Clearing the footprint under terrain leaves the terrain.
  g.SetCollidable(3, 0, false);
  EXPECT_TRUE(g.IsCollidable(3, 0));
  EXPECT_TRUE(g.IsStatic(3, 0));
}

TEST(GridTest, VersionCountsOnlyRealChanges) {
  Grid g = NewGrid(5, 5);
  struct Step {
    const char* what;
    void (*apply)(Grid&);
    uint64_t version;
  };
  // clang-format off
  const Step steps[] = {
      {"block", [](Grid& g) { g.SetCollidable(1, 1, true); }, 1},
      {"block again", [](Grid& g) { g.SetCollidable(1, 1, true); }, 1},
      {"clear a free cell", [](Grid& g) { g.SetCollidable(2, 2, false); }, 1},
      {"clear", [](Grid& g) { g.SetCollidable(1, 1, false); }, 2},
      {"terrain", [](Grid& g) { g.SetStatic(3, 3); }, 3},
      {"terrain again", [](Grid& g) { g.SetStatic(3, 3); }, 3},
      {"footprint over terrain", [](Grid& g) { g.SetCollidable(3, 3, true); }, 4},
      {"terrain under footprint", [](Grid& g) { g.SetCollidable(4, 4, true); g.SetStatic(4, 4); }, 6},
      {"outside", [](Grid& g) { g.SetCollidable(-1, 0, true); g.SetStatic(5, 0); g.SetStatic(0, 5); }, 6},
  };
  // clang-format on
  for (const Step& s : steps) {
    s.apply(g);
    EXPECT_EQ(g.Version(), s.version) << s.what;
  }
}

TEST(GridTest, DiagonalNeedsBothSideCellsFree) {
  // .B.
  // ...
  // ..#
  Grid g = NewGrid(3, 3);
  g.SetCollidable(1, 0, true);
  g.SetStatic(2, 2);
  EXPECT_FALSE(passableDiagonal(g, 0, 0, 1, 1));   // shares (1,0)
  EXPECT_FALSE(passableDiagonal(g, 2, 0, 1, 1));   // shares (1,0)
  EXPECT_TRUE(passableDiagonal(g, 0, 1, 1, 2));    // (1,1) and (0,2) free
  EXPECT_FALSE(passableDiagonal(g, 1, 2, 2, 1));   // shares (2,2)
  EXPECT_FALSE(passableDiagonal(g, 0, 0, -1, 1));  // a side cell outside the grid
}

TEST(GridTest, HeuristicIsOctileWithTheFixedConstant) {
  // The constant is one unit in the last place away from √2 − 2 in double precision; priorities,
  // and so the order in which ties pop, depend on the exact value.
  EXPECT_EQ(heuristic(0, 0, 0, 0), 0);
  EXPECT_EQ(heuristic(0, 0, 5, 0), 5);
  EXPECT_EQ(heuristic(2, 7, 2, 1), 6);
  EXPECT_EQ(heuristic(0, 0, 3, 3), 6 + 3 * -0.585786437626905);
  EXPECT_EQ(heuristic(5, 2, 0, 0), 7 + 2 * -0.585786437626905);
  EXPECT_EQ(heuristic(0, 0, 5, 2), heuristic(5, 2, 0, 0));
}

}  // namespace
}  // namespace corv::pathfinding
