#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/domain/pathfinding/astar.h"
#include "internal/domain/pathfinding/flow_field.h"
#include "internal/domain/pathfinding/grid.h"

namespace corv::pathfinding {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A grid drawn as text: '#' terrain, 'B' a building's footprint, anything else free.
Grid GridFrom(const std::vector<std::string>& rows) {
  Grid g = NewGrid(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
      if (rows[y][x] == '#') g.SetStatic(x, y);
      if (rows[y][x] == 'B') g.SetCollidable(x, y, true);
    }
  }
  return g;
}

double CentreX(Point p) { return FromGrid(p.X, p.Y).first; }
double CentreY(Point p) { return FromGrid(p.X, p.Y).second; }

std::string Show(const std::vector<Point>& path) {
  std::string s;
  for (const Point& p : path) s += "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")";
  return s;
}

// The length of a path from `from`, checking every step: to one of the eight neighbours, onto a
// free cell, never across the corner of a blocked cell. NaN when a step breaks a rule.
double WalkLength(const Grid& g, Point from, const std::vector<Point>& path) {
  double length = 0;
  Point at = from;
  for (const Point& p : path) {
    const int dx = p.X - at.X;
    const int dy = p.Y - at.Y;
    if (std::abs(dx) > 1 || std::abs(dy) > 1 || (dx == 0 && dy == 0)) return NAN;
    if (g.IsCollidable(p.X, p.Y)) return NAN;
    if (dx != 0 && dy != 0) {
      if (!passableDiagonal(g, at.X, at.Y, p.X, p.Y)) return NAN;
      length += 1.4142135623730951;
    } else {
      length += 1;
    }
    at = p;
  }
  return length;
}

TEST(OpenListTest, EqualPrioritiesPopInTheFixedOrder) {
  // Four equal priorities: none moves up on push; on each pop the last item moves to the root and
  // keeps its place against equal children.
  detail::OpenList open;
  for (int32_t i = 0; i < 4; ++i) open.Push({.pri = 1, .idx = i});
  std::vector<int32_t> order;
  while (!open.Empty()) order.push_back(open.Pop().idx);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 2, 1}));

  // Moving down, the left child wins a tie with the right.
  for (auto [idx, pri] : {std::pair{0, 0.0}, {1, 2.0}, {2, 2.0}, {3, 5.0}})
    open.Push({.pri = pri, .idx = idx});
  order.clear();
  while (!open.Empty()) order.push_back(open.Pop().idx);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(OpenListTest, PopsInPriorityOrder) {
  detail::OpenList open;
  uint64_t s = 12345;
  std::vector<double> pushed;
  for (int i = 0; i < 500; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    const double pri = static_cast<double>(s >> 54);  // many repeats
    pushed.push_back(pri);
    open.Push({.pri = pri, .idx = i});
    if (i % 3 == 2) open.Pop();  // interleave pops with pushes
  }
  double last = -1;
  size_t n = 0;
  while (!open.Empty()) {
    const detail::OpenItem it = open.Pop();
    EXPECT_GE(it.pri, last);
    EXPECT_EQ(it.pri, pushed[it.idx]);
    last = it.pri;
    ++n;
  }
  EXPECT_EQ(n, 500u - 166u);
}

// The heap's removal is written for speed; it must still put every item exactly where the plain
// rule does, or equal priorities would pop in another order and units would take other paths.
TEST(OpenListTest, MatchesThePlainRuleUnderManyTies) {
  // The rule as stated: move up past strictly greater parents; on removal move the last item
  // down, the item keeping its place on a tie and the left child beating the right on a tie.
  struct PlainHeap {
    std::vector<detail::OpenItem> a;
    void Push(detail::OpenItem it) {
      a.push_back(it);
      for (size_t i = a.size() - 1; i > 0 && a[(i - 1) / 2].pri > a[i].pri; i = (i - 1) / 2) {
        std::swap(a[i], a[(i - 1) / 2]);
      }
    }
    detail::OpenItem Pop() {
      const detail::OpenItem root = a.front();
      a.front() = a.back();
      a.pop_back();
      for (size_t i = 0;;) {
        size_t best = i;
        const size_t l = 2 * i + 1, r = l + 1;
        if (l < a.size() && a[l].pri < a[best].pri) best = l;
        if (r < a.size() && a[r].pri < a[best].pri) best = r;
        if (best == i) break;
        std::swap(a[i], a[best]);
        i = best;
      }
      return root;
    }
  };

  uint64_t s = 7;
  auto next = [&s](uint64_t bound) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (s >> 33) % bound;
  };
  for (uint64_t distinct : {2, 5, 40}) {  // few distinct priorities: ties everywhere
    detail::OpenList fast;
    PlainHeap plain;
    int32_t id = 0;
    for (int step = 0; step < 20000; ++step) {
      if (plain.a.empty() || next(5) < 3) {
        const detail::OpenItem it{.pri = 0.5 * static_cast<double>(next(distinct)), .idx = id++};
        fast.Push(it);
        plain.Push(it);
      } else {
        ASSERT_EQ(fast.Pop().idx, plain.Pop().idx) << "step " << step << ", " << distinct << " priorities";
      }
    }
  }
}

// Paths are part of how units walk, so where several routes are equally short the fixed neighbour
// order and heap rules must pick the same one every time. These were worked out from those rules.
TEST(FindPathTest, PinnedPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> grid;
    Point from, to;
    std::vector<Point> want;
  };
  const std::vector<std::string> open10(10, std::string(10, '.'));
  const Case cases[] = {
      {"diagonal", open10, {0, 0}, {3, 3}, {{1, 1}, {2, 2}, {3, 3}}},
      {"knight", open10, {0, 0}, {3, 1}, {{1, 0}, {2, 1}, {3, 1}}},
      {"long leg", open10, {0, 0}, {5, 2}, {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}}},
      {"long leg back", open10, {5, 2}, {0, 0}, {{4, 2}, {3, 2}, {2, 2}, {1, 1}, {0, 0}}},
      {"around a corner", {".B.", "...", "..."}, {0, 0}, {1, 1}, {{0, 1}, {1, 1}}},
      {"around a wall",
       {"...#...", "...#...", "...#...", "...#...", "......."},
       {0, 0},
       {6, 0},
       {{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {5, 1}, {6, 0}}},
      {"through a gap",
       {"........", "........", "........", "........", "######.#", "........", "........", "........"},
       {1, 1},
       {1, 7},
       {{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {6, 4}, {6, 5}, {5, 5}, {4, 5}, {3, 5}, {2, 6}, {1, 7}}},
      {"out of a blocked start",
       {".....", ".....", "..B..", ".....", "....."},
       {2, 2},
       {4, 4},
       {{3, 3}, {4, 4}}},
  };
  for (const Case& c : cases) {
    Grid g = GridFrom(c.grid);
    const std::vector<Point> got =
        FindPath(g, CentreX(c.from), CentreY(c.from), CentreX(c.to), CentreY(c.to));
    EXPECT_EQ(Show(got), Show(c.want)) << c.name;
  }
}

TEST(FindPathTest, NoPath) {
  struct Case {
    const char* name;
    double fromX, fromY, toX, toY;
  };
  // ..#..
  // ..#.B
  // ###..
  // .....
  const Grid base = GridFrom({"..#..", "..#.B", "###..", "....."});
  const Case cases[] = {
      {"goal on a building", 56, 8, 72, 24},
      {"goal on terrain", 8, 56, 40, 8},
      {"goal walled off", 72, 56, 8, 8},
      {"start walled off", 8, 8, 72, 56},
      {"both points in one cell", 1, 1, 15, 15},
      {"start outside", -17, 8, 72, 56},
      {"goal outside", 8, 56, 8, 64},
      {"goal not a number", 8, 56, NAN, 8},
  };
  for (const Case& c : cases) {
    Grid g = base;
    EXPECT_TRUE(FindPath(g, c.fromX, c.fromY, c.toX, c.toY).empty()) << c.name;
  }
}

TEST(FindPathTest, PointsJustLeftOfTheWorldStartInColumnZero) {
  Grid g = NewGrid(6, 6);
  const auto fromOutside = FindPath(g, -8, 40, 88, 40);
  const auto fromInside = FindPath(g, 8, 40, 88, 40);
  EXPECT_EQ(Show(fromOutside), "(1,2)(2,2)(3,2)(4,2)(5,2)");
  EXPECT_EQ(Show(fromOutside), Show(fromInside));
}

// Searches on one grid share its scratch storage: a search must not see what the previous one
// (or a flow-field fill) left behind, and a grid changed between searches must be read afresh.
TEST(FindPathTest, RepeatedSearchesAreIndependent) {
  Grid g = GridFrom({"..........", "....#.....", "....#.....", "....#.....", ".........."});
  const auto first = FindPath(g, 8, 40, 152, 40);
  ASSERT_FALSE(first.empty());
  const auto other = FindPath(g, 152, 8, 8, 72);
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(BuildFlowField(g, 8, 8).has_value());
  EXPECT_EQ(Show(FindPath(g, 8, 40, 152, 40)), Show(first));

  // Close the wall's way round at the bottom: the path now goes over the top.
  g.SetCollidable(4, 4, true);
  const auto after = FindPath(g, 8, 40, 152, 40);
  EXPECT_EQ(Show(after), "(1,2)(2,1)(3,0)(4,0)(5,0)(6,1)(7,1)(8,1)(9,2)");
}

// Random grids: every A* path is legal and exactly as long as the flow field's distance, and A*
// finds a path exactly where the field says the start is reachable. The descent of the field is
// legal and reaches the goal, though taking the lowest neighbour each step need not be shortest.
TEST(FindPathTest, AgreesWithTheFlowFieldOnRandomGrids) {
  uint64_t s = 99;
  auto next = [&s](uint64_t bound) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (s >> 33) % bound;
  };
  int found = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 2 + static_cast<int>(next(30));
    const int h = 2 + static_cast<int>(next(30));
    Grid g = NewGrid(w, h);
    for (int i = 0; i < w * h * 3 / 10; ++i) {
      const int x = static_cast<int>(next(w));
      const int y = static_cast<int>(next(h));
      if (next(2) == 0)
        g.SetStatic(x, y);
      else
        g.SetCollidable(x, y, true);
    }
    for (int q = 0; q < 20; ++q) {
      const Point from{static_cast<int>(next(w)), static_cast<int>(next(h))};
      const Point to{static_cast<int>(next(w)), static_cast<int>(next(h))};
      const auto path = FindPath(g, CentreX(from), CentreY(from), CentreX(to), CentreY(to));
      const auto field = BuildFlowField(g, CentreX(to), CentreY(to));
      if (!field || from == to) {
        EXPECT_TRUE(path.empty());
        continue;
      }
      const double dist = field->Cost()[g.Index(from.X, from.Y)];
      if (g.IsCollidable(from.X, from.Y) || dist == kInf) {
        // A blocked start has no field cost of its own; its search may still leave it.
        if (!g.IsCollidable(from.X, from.Y)) {
          EXPECT_TRUE(path.empty()) << Show(path);
        }
        continue;
      }
      ASSERT_FALSE(path.empty());
      ++found;
      EXPECT_EQ(path.back(), to);
      EXPECT_NEAR(WalkLength(g, from, path), dist, 1e-9) << Show(path);
      const auto down = field->PathFrom(CentreX(from), CentreY(from));
      ASSERT_FALSE(down.empty());
      EXPECT_EQ(down.back(), to);
      EXPECT_GE(WalkLength(g, from, down), dist - 1e-9) << Show(down);
    }
  }
  EXPECT_GT(found, 100);
}

TEST(FlowFieldTest, CostsAreRouteLengthsToTheGoal) {
  // ...#.
  // .B.#.
  // ...#.
  const Grid base = GridFrom({"...#.", ".B.#.", "...#."});
  Grid g = base;
  const auto field = BuildFlowField(g, 8, 8);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->Target(), (Point{0, 0}));
  const std::vector<double> want = {
      0, 1,    2, kInf, kInf,  //
      1, kInf, 3, kInf, kInf,  // (2,1) is 3, not 1 + √2: the building's corner may not be cut
      2, 3,    4, kInf, kInf,  // beyond the wall nothing is reachable
  };
  ASSERT_EQ(field->Cost().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(field->Cost()[i], want[i]) << "cell " << i;
}

TEST(FlowFieldTest, NoFieldForABlockedOrOutsideGoal) {
  Grid g = GridFrom({"..#", ".B.", "..."});
  std::vector<double> spare(9, 5.0);
  for (auto [x, y] : {std::pair{40.0, 8.0}, {24.0, 24.0}, {-20.0, 8.0}, {8.0, 48.0}}) {
    EXPECT_FALSE(BuildFlowField(g, spare, x, y).has_value()) << x << "," << y;
    EXPECT_EQ(spare, std::vector<double>(9, 5.0)) << "a failed build keeps the caller's spare list";
  }
  EXPECT_TRUE(PathFrom(std::optional<FlowField>{}, 8, 8).empty());
}

TEST(FlowFieldTest, ReusesACostListOfTheRightLength) {
  Grid g = NewGrid(4, 4);
  std::vector<double> spare(16, 7.0);
  const double* storage = spare.data();
  auto field = BuildFlowField(g, spare, 8, 8);
  ASSERT_TRUE(field.has_value());
  EXPECT_TRUE(spare.empty());
  EXPECT_EQ(field->Cost().data(), storage);
  EXPECT_EQ(field->Cost()[g.Index(3, 0)], 3);  // nothing of the old values survives

  // Release hands the list back; the field then has nothing to descend.
  std::vector<double> back = field->Release();
  EXPECT_EQ(back.data(), storage);
  EXPECT_TRUE(field->Cost().empty());
  EXPECT_TRUE(field->PathFrom(56, 56).empty());

  // A list of another length is ignored and left to the caller.
  std::vector<double> wrong(15, 7.0);
  auto other = BuildFlowField(g, wrong, 8, 8);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(wrong, std::vector<double>(15, 7.0));
  EXPECT_EQ(other->Cost().size(), 16u);
  EXPECT_EQ(other->Cost()[g.Index(3, 3)], 3 * 1.4142135623730951);
}

TEST(FlowFieldTest, PinnedDescents) {
  struct Case {
    const char* name;
    std::vector<std::string> grid;
    Point from, to;
    std::vector<Point> want;
  };
  const std::vector<std::string> open10(10, std::string(10, '.'));
  const Case cases[] = {
      {"diagonal", open10, {0, 0}, {3, 3}, {{1, 1}, {2, 2}, {3, 3}}},
      {"knight", open10, {0, 0}, {3, 1}, {{1, 1}, {2, 1}, {3, 1}}},
      {"long leg", open10, {0, 0}, {5, 2}, {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {"around a corner", {".B.", "...", "..."}, {0, 0}, {1, 1}, {{0, 1}, {1, 1}}},
      {"around a wall",
       {"...#...", "...#...", "...#...", "...#...", "......."},
       {0, 0},
       {6, 0},
       {{1, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 3}, {6, 2}, {6, 1}, {6, 0}}},
      {"through a gap",
       {"........", "........", "........", "........", "######.#", "........", "........", "........"},
       {1, 1},
       {1, 7},
       {{2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {6, 4}, {6, 5}, {5, 6}, {4, 7}, {3, 7}, {2, 7}, {1, 7}}},
      {"from the goal", open10, {4, 4}, {4, 4}, {}},
      {"walled off", {"..#..", "..#..", "..#.."}, {0, 1}, {4, 1}, {}},
  };
  for (const Case& c : cases) {
    Grid g = GridFrom(c.grid);
    const auto field = BuildFlowField(g, CentreX(c.to), CentreY(c.to));
    ASSERT_TRUE(field.has_value()) << c.name;
    EXPECT_EQ(Show(field->PathFrom(CentreX(c.from), CentreY(c.from))), Show(c.want)) << c.name;
  }
}

TEST(FlowFieldTest, DescentReadsTheGridAsItStandsNow) {
  Grid g = NewGrid(3, 3);
  const auto field = BuildFlowField(g, 24, 24);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(Show(field->PathFrom(8, 8)), "(1,1)");
  EXPECT_TRUE(field->PathFrom(-20, 8).empty());
  EXPECT_TRUE(field->PathFrom(8, 100).empty());

  // A building placed since the fill closes the corner: the descent takes the two side steps.
  g.SetCollidable(1, 0, true);
  EXPECT_EQ(Show(field->PathFrom(8, 8)), "(0,1)(1,1)");
}

}  // namespace
}  // namespace corv::pathfinding
