/*
 * Compares FormationOffsets with hand-written slot lists, covering the early returns, the default
 * spacing, and full and partly filled blocks.
 */
#include "internal/domain/pathfinding/formation.h"

#include <gtest/gtest.h>

namespace corv::pathfinding {
namespace {

using Offsets = std::vector<std::pair<double, double>>;

TEST(FormationOffsetsTest, Layouts) {
  struct Case {
    const char* name;
    int n;
    double spacing;
    Offsets want;
  };
  // clang-format off
  const Case cases[] = {
      {"none", 0, 28, {}},
      {"negative count", -3, 28, {}},
      {"one unit stands on the point", 1, 40, {{0, 0}}},
      {"two side by side", 2, 28, {{-14, 0}, {14, 0}}},
      {"zero spacing means 28", 4, 0, {{-14, -14}, {14, -14}, {-14, 14}, {14, 14}}},
      {"negative spacing means 28", 4, -5, {{-14, -14}, {14, -14}, {-14, 14}, {14, 14}}},
      {"short last row starts at the left", 5, 28, {{-28, -14}, {0, -14}, {28, -14}, {-28, 14}, {0, 14}}},
      {"nine in a square", 9, 10,
       {{-10, -10}, {0, -10}, {10, -10}, {-10, 0}, {0, 0}, {10, 0}, {-10, 10}, {0, 10}, {10, 10}}},
      {"ten need four columns", 10, 20,
       {{-30, -20}, {-10, -20}, {10, -20}, {30, -20},
        {-30, 0}, {-10, 0}, {10, 0}, {30, 0},
        {-30, 20}, {-10, 20}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Slot order counts as well as position. Exact comparison of doubles works here because the
    // middles are whole or half numbers and the spacings whole. With n = 10 there are 4 columns
    // and 3 rows, middles 1.5 and 1, so slot 0 is (-1.5 × 20, -1 × 20) = (-30, -20).
    EXPECT_EQ(FormationOffsets(c.n, c.spacing), c.want) << c.name;
  }
}

}  // namespace
}  // namespace corv::pathfinding
