#include "grevel/shell/swizzle/swizzle.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace grevel::shell::swizzle {
namespace {

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return v;
}

// Every length from 0 to 40 that is a whole number of pixels: the shuffle path and the plain
// loop agree (including the 16-byte blocks with a tail of single pixels), and applying the
// swap twice gives back the bytes it started from.
TEST(Swizzle, SSSE3MatchesScalarAndTwiceIsIdentity) {
  if (!HaveSSSE3()) GTEST_SKIP() << "this processor has no SSSE3";
  for (size_t n = 0; n <= 40; n += 4) {
    auto a = Counting(n), b = Counting(n);
    BGRAScalar(a);
    BGRASSSE3(b);
    EXPECT_EQ(a, b) << "length " << n;
    BGRA(b);
    EXPECT_EQ(b, Counting(n)) << "length " << n;
  }
}

TEST(Swizzle, SwapsRedAndBlueOfEachPixel) {
  std::vector<uint8_t> p = {1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BGRA(p);
  EXPECT_EQ(p, (std::vector<uint8_t>{3, 2, 1, 4, 30, 20, 10, 40, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(SwizzleDeathTest, LengthNotAMultipleOfFourStops) {
  std::vector<uint8_t> p(6);
  EXPECT_DEATH(BGRA(p), "input slice length is not a multiple of 4");
}

}  // namespace
}  // namespace grevel::shell::swizzle
