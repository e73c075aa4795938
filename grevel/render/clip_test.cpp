// The copy clipper of the image and window drawers: a table of copies clipped on each side of the
// source and of the destination, and copies that leave nothing.
#include "grevel/render/clip.h"

#include <gtest/gtest.h>

namespace grevel::render {
namespace {

TEST(ClipCopy, ClipsToSourceAndDestination) {
  struct Case {
    const char* name;
    int64_t x0, y0, x1, y1, srcW, srcH, dx, dy, dstW, dstH;
    ClipSpan want;  // empty: nothing left
  };
  constexpr int64_t kFar = int64_t{1} << 40;
  const Case cases[] = {
      {"inside", 0, 0, 4, 3, 4, 3, 2, 1, 10, 10, {0, 0, 2, 1, 4, 3}},
      {"part of the source", 1, 1, 3, 2, 4, 3, 5, 5, 10, 10, {1, 1, 5, 5, 2, 1}},
      {"before the destination", 0, 0, 4, 3, 4, 3, -1, -2, 10, 10, {1, 2, 0, 0, 3, 1}},
      {"past the destination", 0, 0, 4, 3, 4, 3, 8, 9, 10, 10, {0, 0, 8, 9, 2, 1}},
      {"rectangle round the source", -2, -1, 6, 5, 4, 3, 0, 0, 10, 10, {0, 0, 2, 1, 4, 3}},
      {"both sides of a small destination", 0, 0, 10, 10, 10, 10, -3, -3, 4, 4, {3, 3, 0, 0, 4, 4}},
      {"wholly before", 0, 0, 4, 3, 4, 3, -4, 0, 10, 10, {}},
      {"wholly past", 0, 0, 4, 3, 4, 3, 3, 10, 10, 10, {}},
      {"rectangle outside the source", 5, 0, 9, 3, 4, 3, 0, 0, 10, 10, {}},
      {"far past", 0, 0, 4, 3, 4, 3, kFar, 0, 10, 10, {}},
      {"far before", 0, 0, 4, 3, 4, 3, -kFar, 0, 10, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClipSpan got = ClipCopy(c.x0, c.y0, c.x1, c.y1, c.srcW, c.srcH, c.dx, c.dy, c.dstW, c.dstH);
    EXPECT_EQ(got.Empty(), c.want.Empty());
    if (got.Empty()) continue;
    EXPECT_EQ(got.srcX, c.want.srcX);
    EXPECT_EQ(got.srcY, c.want.srcY);
    EXPECT_EQ(got.dstX, c.want.dstX);
    EXPECT_EQ(got.dstY, c.want.dstY);
    EXPECT_EQ(got.w, c.want.w);
    EXPECT_EQ(got.h, c.want.h);
  }
}

}  // namespace
}  // namespace grevel::render
