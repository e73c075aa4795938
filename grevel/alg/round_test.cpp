/*
 * Covers halves, values just short of a half, whole numbers and non-finite input.
 */
#include "grevel/alg/round.h"

#include <cmath>

#include <gtest/gtest.h>

namespace grevel::alg {
namespace {

TEST(RoundF64, HalfAwayFromZero) {
  struct Case {
    double in, want;
  };
  const Case cases[] = {
      {2.5, 3}, {-2.5, -3}, {-0.5, -1}, {0.49, 0},   {0.5, 1},    {-0.49, 0},
      {1.0, 1}, {-1.0, -1}, {0, 0},     {2.4999, 2}, {-7.51, -8}, {1e300, 1e300},
  };
  // -0.49 rounds to -0, which compares equal to the expected 0.
  for (const Case& c : cases) EXPECT_EQ(RoundF64(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(RoundF64(NAN)));
  EXPECT_EQ(RoundF64(INFINITY), INFINITY);
  EXPECT_EQ(RoundF64(-INFINITY), -INFINITY);
}

}  // namespace
}  // namespace grevel::alg
