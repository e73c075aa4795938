#include "grevel/shape/shape.h"

#include <gtest/gtest.h>

namespace grevel::shape {
namespace {

TEST(Shape, HeartInASquareBox) {
  struct Case {
    int64_t x, y;
    bool want;
    const char* where;
  };
  const Case cases[] = {
      {50, 50, true, "centre"},
      {30, 5, true, "left lobe"},
      {70, 5, true, "right lobe"},
      {50, 85, true, "just above the point"},
      {5, 40, true, "left side"},
      {20, 20, true, "upper left"},
      {50, 5, false, "the notch"},
      {50, 95, false, "below the point"},
      {0, 50, false, "left edge"},
      {100, 50, false, "right edge"},
      {10, 90, false, "lower left corner"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Heart(c.x, c.y, 100), c.want) << c.where;
    EXPECT_EQ(Heart(c.x, c.y, 100, 100), c.want) << c.where << " (two sizes)";
  }
  // The height scales y on its own: the notch of a box twice as high lies twice as far down.
  EXPECT_FALSE(Heart(50, 10, 100, 200));
  EXPECT_TRUE(Heart(50, 170, 100, 200));
}

TEST(Shape, CurvesAndRanges) {
  Eq diagonal([](double x) { return x; });
  // In a 10 x 10 box the centre is (5, 5); y grows down on screen but up in the curve's square.
  EXPECT_TRUE(diagonal.Below()(5, 8, 10));  // (0, -0.6): under y = x
  EXPECT_FALSE(diagonal.Above()(5, 8, 10));
  EXPECT_TRUE(diagonal.Above()(5, 2, 10));   // (0, 0.6)
  EXPECT_FALSE(diagonal.Below()(5, 5, 10));  // on the curve: neither
  EXPECT_FALSE(diagonal.Above()(5, 5, 10));

  In mid = XRange(0.25, 0.5);
  struct Case {
    int64_t x;
    bool want;
  };
  const Case cases[] = {{24, false}, {25, true}, {50, true}, {51, false}};
  for (const Case& c : cases) EXPECT_EQ(mid(c.x, 999, 100, 1), c.want) << c.x;
}

TEST(Shape, AllOfAndAnyOfStopEarly) {
  int asked = 0;
  In yes([&](int64_t, int64_t, int64_t, int64_t) {
    asked++;
    return true;
  });
  In no([&](int64_t, int64_t, int64_t, int64_t) {
    asked++;
    return false;
  });

  EXPECT_TRUE(AndIn()(0, 0, 1));
  EXPECT_FALSE(OrIn()(0, 0, 1));

  asked = 0;
  EXPECT_FALSE(AndIn(yes, no, yes)(0, 0, 1));
  EXPECT_EQ(asked, 2);
  asked = 0;
  EXPECT_TRUE(OrIn(no, yes, no)(0, 0, 1));
  EXPECT_EQ(asked, 2);
  asked = 0;
  EXPECT_TRUE(AndIn(yes, yes)(0, 0, 1));
  EXPECT_FALSE(OrIn(no, no)(0, 0, 1));
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace grevel::shape
