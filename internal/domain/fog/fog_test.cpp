#include "internal/domain/fog/fog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corv::fog {
namespace {

// Counts the visible cells of a grid.
int visibleCells(const Grid& g) {
  int n = 0;
  for (int r = 0; r < g.Height(); ++r) {
    for (int c = 0; c < g.Width(); ++c) n += g.CellState(c, r) == State::Visible;
  }
  return n;
}

// The centre of cell (col, row).
double mid(int cell) { return (cell + 0.5) * kCellSize; }

TEST(FogGrid, DiscIsMeasuredInWholeCellsFromTheSourceCell) {
  // A radius is rounded up to whole cells, and the disc holds the cells whose offset from the
  // source's cell has dx² + dy² <= k².
  struct Case {
    double radius;
    int cells;
  } cases[] = {
      {0, 1},     // k = 0: only its own cell
      {1, 5},     // k = 1: a plus sign
      {32, 5},    // exactly one cell
      {33, 13},   // k = 2
      {100, 49},  // k = 4
  };
  for (const Case& c : cases) {
    Grid g = NewGrid(40, 40);
    g.RevealCircle(mid(20), mid(20), c.radius);
    EXPECT_EQ(visibleCells(g), c.cells) << "radius " << c.radius;
  }

  // Sight 100 reaches four cells straight out and (3, 2) diagonally, but not (4, 1) or (3, 3).
  Grid g = NewGrid(40, 40);
  g.RevealCircle(mid(20), mid(20), 100);
  EXPECT_TRUE(g.IsVisible(mid(24), mid(20)));
  EXPECT_TRUE(g.IsVisible(mid(20), mid(16)));
  EXPECT_FALSE(g.IsVisible(mid(25), mid(20)));
  EXPECT_TRUE(g.IsVisible(mid(23), mid(22)));
  EXPECT_FALSE(g.IsVisible(mid(24), mid(21)));
  EXPECT_FALSE(g.IsVisible(mid(23), mid(23)));
  // The point's place inside its cell does not matter: the disc is centred on the cell.
  Grid h = NewGrid(40, 40);
  h.RevealCircle(20 * kCellSize + 1, 20 * kCellSize + 31, 100);
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) ASSERT_EQ(h.CellState(c, r), g.CellState(c, r)) << c << "," << r;
  }
}

TEST(FogGrid, SourcesAtAndBeyondTheEdgeRevealOnlyCellsInside) {
  Grid corner = NewGrid(20, 20);
  corner.RevealCircle(mid(0), mid(0), 100);
  EXPECT_EQ(visibleCells(corner), 17);  // the quarter of the k = 4 disc that lies inside

  // Cell (-3, -3) with k = 7 reaches a sliver of the grid's corner.
  Grid outside = NewGrid(20, 20);
  outside.RevealCircle(-100, -100, 200);
  EXPECT_EQ(visibleCells(outside), 10);
  EXPECT_TRUE(outside.IsVisible(mid(3), mid(0)));
  EXPECT_FALSE(outside.IsVisible(mid(4), mid(0)));

  Grid far = NewGrid(20, 20);
  far.RevealCircle(1e12, -1e12, 1e15);  // an absurd source neither overflows nor stalls
  EXPECT_EQ(visibleCells(far), 400);
  Grid none = NewGrid(20, 20);
  none.RevealCircle(mid(5), mid(5), std::nan(""));
  none.RevealCircle(mid(5), mid(5), -40);
  EXPECT_EQ(visibleCells(none), 0);
}

TEST(FogGrid, ReadsOutsideTheGridAreUnexploredAndNearEdgesTruncate) {
  Grid g = NewGrid(4, 3);
  g.RevealCircle(mid(0), mid(0), 0);
  EXPECT_EQ(g.GetState(-10, 5), State::Visible);  // less than a cell left of the world: column 0
  EXPECT_EQ(g.GetState(-40, 5), State::Unexplored);
  EXPECT_EQ(g.GetState(5, 3 * kCellSize), State::Unexplored);
  EXPECT_EQ(g.CellState(4, 0), State::Unexplored);
  EXPECT_EQ(g.GetState(std::nan(""), 5), State::Unexplored);
  EXPECT_TRUE(g.Valid(3, 2));
  EXPECT_FALSE(g.Valid(3, 3));
  EXPECT_FALSE(g.Valid(-1, 0));
}

TEST(FogManager, UpdateTurnsVisibleToExploredAndNeverBackToUnexplored) {
  Manager m = NewManager(640, 640);  // 21 × 21 cells
  const std::vector<Sighted> here{{mid(5), mid(5), 32, false}};
  m.Update(0, here);
  EXPECT_EQ(m.Grid(0).CellState(5, 5), State::Visible);
  EXPECT_EQ(m.Grid(0).CellState(6, 5), State::Visible);

  const std::vector<Sighted> moved{{mid(15), mid(15), 32, false}};
  m.Update(0, moved);
  const Grid& g = m.Grid(0);
  EXPECT_EQ(g.CellState(5, 5), State::Explored);
  EXPECT_EQ(g.CellState(15, 15), State::Visible);
  EXPECT_EQ(g.CellState(10, 10), State::Unexplored);

  // A player with nothing left sees nothing, but keeps what it explored.
  m.Update(0, {});
  EXPECT_EQ(visibleCells(g), 0);
  EXPECT_EQ(g.CellState(5, 5), State::Explored);
  EXPECT_EQ(g.CellState(15, 15), State::Explored);
}

TEST(FogManager, IdenticalSourcesInOneCellRevealOnce) {
  Manager m = NewManager(640, 640);
  m.SetHighGround([](double x, double) { return x > 500; });
  const double x = mid(5), y = mid(5);
  struct Case {
    const char* what;
    std::vector<Sighted> sources;
    int reveals;
  } cases[] = {
      {"same cell, same sight", {{x, y, 100, false}, {x + 10, y - 10, 100, false}}, 1},
      {"same whole-cell radius", {{x, y, 97, false}, {x, y, 100, false}}, 1},
      {"a larger sight reveals again", {{x, y, 100, false}, {x, y, 100, false}, {x, y, 150, false}}, 2},
      {"masked and unmasked differ", {{x, y, 100, true}, {x, y, 100, false}}, 2},
      {"a cell keeps only its last stamp", {{x, y, 100, true}, {x, y, 100, false}, {x, y, 100, true}}, 3},
      {"neighbouring cells", {{x, y, 100, false}, {x + kCellSize, y, 100, false}}, 2},
      {"outside the grid never skipped", {{-100, -100, 200, false}, {-100, -100, 200, false}}, 2},
      {"back to a cell seen earlier", {{x, y, 100, false}, {mid(9), y, 100, false}, {x, y, 100, false}}, 2},
  };
  for (const Case& c : cases) {
    m.Update(0, c.sources);
    EXPECT_EQ(m.lastReveals(), c.reveals) << c.what;
  }

  // Each update reveals afresh: the stamps of one update never hold back the next one.
  const std::vector<Sighted> one{{x, y, 100, false}};
  m.Update(1, one);
  m.Update(1, one);
  EXPECT_EQ(m.lastReveals(), 1);
  EXPECT_EQ(m.Grid(1).CellState(5, 5), State::Visible);
  EXPECT_EQ(visibleCells(m.Grid(1)), 49);
}

TEST(FogManager, LowSourcesSeeNothingOnHighGround) {
  Manager m = NewManager(640, 640);
  // Columns 10 and up are high ground.
  m.SetHighGround([](double x, double) { return x > 10 * kCellSize; });
  ASSERT_TRUE(m.hasHighGround());
  const std::vector<Sighted> low{{mid(8), mid(10), 1000, true}};
  m.Update(0, low);
  const Grid& g = m.Grid(0);
  EXPECT_TRUE(g.IsVisible(mid(9), mid(10)));
  EXPECT_TRUE(g.IsVisible(mid(0), mid(20)));
  for (int r = 0; r < g.Height(); ++r) {
    for (int c = 10; c < g.Width(); ++c) ASSERT_EQ(g.CellState(c, r), State::Unexplored) << c << "," << r;
  }

  // A source that sees up (it flies or stands high) reveals the high ground too.
  const std::vector<Sighted> up{{mid(8), mid(10), 100, false}};
  m.Update(0, up);
  EXPECT_TRUE(g.IsVisible(mid(11), mid(10)));
  EXPECT_EQ(g.CellState(9, 10), State::Visible);

  // Without any high ground nothing is masked, whatever the source says.
  Manager flat = NewManager(640, 640);
  flat.SetHighGround([](double, double) { return false; });
  EXPECT_FALSE(flat.hasHighGround());
  flat.Update(0, low);
  EXPECT_TRUE(flat.Grid(0).IsVisible(mid(11), mid(10)));
}

TEST(FogManager, HighGroundIsSampledAtCellCentres) {
  Manager m = NewManager(100, 100);  // 4 × 4 cells
  std::vector<std::pair<double, double>> asked;
  m.SetHighGround([&](double x, double y) {
    asked.emplace_back(x, y);
    return x == 48 && y == 16;
  });
  ASSERT_EQ(asked.size(), 16u);
  EXPECT_EQ(asked[0], std::make_pair(16.0, 16.0));
  EXPECT_EQ(asked[1], std::make_pair(48.0, 16.0));  // columns inner
  EXPECT_EQ(asked[4], std::make_pair(16.0, 48.0));
  EXPECT_TRUE(m.IsHigh(32, 0));
  EXPECT_TRUE(m.IsHigh(63.9, 31.9));
  EXPECT_FALSE(m.IsHigh(64, 0));
  EXPECT_FALSE(m.IsHigh(-0.5, 0));  // negative points are never high, unlike grid reads
  EXPECT_FALSE(m.IsHigh(40, std::nan("")));
  EXPECT_FALSE(m.IsHigh(40, 1e300));
}

TEST(FogManager, LookupNeverMakesAGrid) {
  Manager m = NewManager(320, 320);
  EXPECT_EQ(m.Lookup(3), nullptr);
  EXPECT_EQ(m.Lookup(3), nullptr);  // asking made nothing
  Grid& g = m.Grid(3);
  EXPECT_EQ(g.Width(), 11);
  EXPECT_EQ(g.Height(), 11);
  EXPECT_EQ(m.Lookup(3), &g);
  EXPECT_EQ(m.Lookup(4), nullptr);
  m.Update(5, {});  // an update makes the player's grid
  EXPECT_NE(m.Lookup(5), nullptr);

  // A copied manager has grids of its own.
  Manager copy = m;
  ASSERT_NE(copy.Lookup(3), nullptr);
  EXPECT_NE(copy.Lookup(3), &g);
}

}  // namespace
}  // namespace corv::fog
