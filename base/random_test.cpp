// The generator's named streams: their outputs are pinned (maps, bot matches, effects and sounds
// are built from them), and the draws keep to their ranges.
#include "base/random.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <limits>

namespace base {
namespace {

// Each stream's first draws from seed 20261214 (2024 for the sounds), as the game has always
// drawn them.
TEST(Random, StreamsArePinned) {
  struct Case {
    const char* name;
    Random r;
    uint64_t next0, next1;
    double f0, f1;
    int64_t below3, belowPrime, belowHuge;
  };
  for (Case c : {
           Case{"map", Random::Map(20261214), 0x208AE84C3367C675ull, 0x2B8D21066B999B94ull,
                0.095566773418666512, 0.18369845885608957, 0, 364304, 881943203720373346},
           Case{"effects", Random::Effects(20261214), 0x208AE84C3367C675ull, 0x2B8D21066B999B94ull,
                0.095566773418666512, 0.18369845885608957, 0, 364304, 881943203720373346},
           Case{"bot", Random::Bot(20261214), 0xE7671075002C85CCull, 0x604557207F421828ull,
                0.86495158579804676, 0.054729480520562701, 1, 152361, 2065414474245712945},
           Case{"race choice", Random::RaceChoice(20261214), 0xE7671075002C85CCull, 0x604557207F421828ull,
                0.86495158579804676, 0.054729480520562701, 1, 152361, 2065414474245712945},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.r.Next(), c.next0);
    EXPECT_EQ(c.r.Next(), c.next1);
    if (c.r.Int63() < 0) ADD_FAILURE();
    EXPECT_EQ(c.r.Float64(), c.f0);
    EXPECT_EQ(c.r.Float64(), c.f1);
    EXPECT_EQ(c.r.Below(3), c.below3);
    EXPECT_EQ(c.r.Below(1000003), c.belowPrime);
    EXPECT_EQ(c.r.Below(int64_t{1} << 62), c.belowHuge);
  }
  Random map = Random::Map(20261214);
  map.Next();
  map.Next();
  EXPECT_EQ(map.Int63(), 7226769676428231750);
  EXPECT_EQ(Random::Bot(0).Next(), 0x99EC5F36CB75F2B4ull);
  Random sound = Random::Sound(2024);
  EXPECT_EQ(sound.Next(), 0x9F6D8FECF88EECD5ull);
  EXPECT_EQ(sound.Float64(), 0.097231908487692698);
  EXPECT_EQ(2 * sound.Float64() - 1, -0.40284767777328323);
}

TEST(Random, DrawsStayInRangeAndCoverIt) {
  for (Random r : {Random::Map(7), Random::Bot(7), Random::Sound(7)}) {
    std::array<int, 3> below3{};
    double lo = 1, hi = 0;
    for (int i = 0; i < 30000; ++i) {
      ASSERT_GE(r.Int63(), 0);
      const double f = r.Float64();
      ASSERT_GE(f, 0.0);
      ASSERT_LT(f, 1.0);
      lo = std::min(lo, f);
      hi = std::max(hi, f);
      const int64_t b = r.Below(3);
      ASSERT_GE(b, 0);
      ASSERT_LT(b, 3);
      ++below3[b];
    }
    EXPECT_LT(lo, 0.001);
    EXPECT_GT(hi, 0.999);
    for (int n : below3) EXPECT_NEAR(n, 10000, 400);
    for (int64_t n : {int64_t{-3}, int64_t{0}, int64_t{1}}) EXPECT_EQ(r.Below(n), 0);
  }
}

// The 63-bit draws over a scripted source: a draw that rounds to 1 and a draw in the last,
// incomplete run of n are both drawn again.
TEST(Random, SixtyThreeBitDrawsRejectTheirEdges) {
  std::deque<int64_t> script;
  int taken = 0;
  auto draw = [&] {
    ++taken;
    const int64_t v = script.front();
    script.pop_front();
    return v;
  };
  script = {std::numeric_limits<int64_t>::max(), int64_t{1} << 62};
  EXPECT_EQ(Random::Float64Of(draw), 0.5);
  EXPECT_EQ(taken, 2);
  // 2^63 mod 3 is 2: the two largest draws are dropped.
  taken = 0;
  script = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 1, 10};
  EXPECT_EQ(Random::BelowOf(3, draw), 1);
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(Random::BelowOf(0, draw), 0);
  EXPECT_EQ(taken, 3);
}

}  // namespace
}  // namespace base
