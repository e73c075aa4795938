/*
 * Compares the colours, painters, ring cache and hit-point bar with exact pixel values, so a
 * change in rounding or in the order of operations shows up as a failure. The palette cases switch
 * the process-wide set, and their fixture puts it back afterwards. The last case covers which
 * units take oxygen and needs no palette, so it runs without the fixture.
 */
#include "internal/engine/renderer/teamcolour.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/engine/renderer/oxygen.h"

namespace corv::renderer {
namespace {

// Every test here leaves the normal set in force, whatever it switched to.
class TeamColours : public ::testing::Test {
 protected:
  // The set lives in a process-wide flag, so a case ending in the colour-safe set would otherwise
  // pass it on to the next one.
  void TearDown() override { SetColourSafe(false); }
};

Image solid(int w, int h, Pixel p) {
  Image img(w, h);
  img.Fill(p);
  return img;
}

TEST_F(TeamColours, TableSlotsWrapAndNoOwnerIsGrey) {
  // 5 & 3 is 1, so the fifth slot wraps to the second colour.
  EXPECT_EQ(PlayerColor(5), PlayerColor(1));
  EXPECT_EQ(PlayerColor(0), (Color{45, 105, 255, 255}));
  EXPECT_EQ(PlayerColor(3), (Color{236, 236, 228, 255}));
  EXPECT_EQ(PlayerColor(-1), (Color{150, 150, 150, 255}));
  SetColourSafe(true);
  EXPECT_EQ(PlayerColor(1), (Color{240, 228, 66, 255}));
  EXPECT_EQ(PlayerColor(6), (Color{213, 94, 0, 255}));
  // -7 & 3 would be 1, the yellow just checked, so this fails if the slot is masked before the
  // sign is tested.
  EXPECT_EQ(PlayerColor(-7), (Color{150, 150, 150, 255}));
}

TEST_F(TeamColours, SelectionColourAndBoxFillInBothSets) {
  // 235 · (255 / 235) lands just under 255 and truncates.
  EXPECT_EQ(selectionColour(), (Color{59, 254, 109, 255}));
  // Made from the truncated colour above: 254 · 40 / 255 gives 39, where a full 255 would give 40.
  EXPECT_EQ(SelectionBoxFill(), (Pixel{9, 39, 17, 40}));
  EXPECT_EQ(selectionStored(), (Pixel{55, 235, 101, 235}));
  SetColourSafe(true);
  // 235 · 255 / 240 is 249.7, truncated to 249; the fill then takes 249 · 40 / 255 = 39.
  EXPECT_EQ(selectionColour(), (Color{249, 249, 249, 255}));
  EXPECT_EQ(SelectionBoxFill(), (Pixel{39, 39, 39, 40}));
}

TEST_F(TeamColours, BuildingBlocks) {
  std::vector<uint8_t> f(25, 0);
  f[12] = 1;  // the centre of 5 × 5
  // The column pass spreads the row pass's result, so radius 1 gives the whole 3 × 3 block and not
  // a plus.
  const auto d = dilate(f, 5, 5, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(d[static_cast<size_t>(y * 5 + x)], (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1) ? 1 : 0)
          << x << "," << y;
  // At radius 0 a cell reaches just itself. The grids compare equal because the input already uses
  // 1 for set, the value dilate writes.
  EXPECT_EQ(dilate(f, 5, 5, 0), f);

  // The sums are 1.5, 15 and 127.5, so two channels test the rounding.
  EXPECT_EQ(mixPremul({1, 10, 0, 255}, {2, 20, 255, 255}, 0.5),
            (Pixel{2, 15, 128, 255}));  // halves away from 0
  // 255 · (255 - 150) / 255 leaves 105 of the white, and the alpha adds back up to 255.
  EXPECT_EQ(over({0, 0, 0, 150}, {255, 255, 255, 255}), (Pixel{105, 105, 105, 255}));
  EXPECT_EQ(over({10, 20, 30, 40}, {}), (Pixel{10, 20, 30, 40}));
}

TEST_F(TeamColours, TeamBodyOfOnePixelHasNoCore) {
  const Pixel p{200, 100, 50, 255};
  // The pixel is silhouette but lacks silhouette neighbours, so with no core there is nothing to
  // glow around and no rim; it is just copied to (4, 4).
  const Image out = teamBody(solid(1, 1, p), PlayerColor(0));
  ASSERT_EQ(out.width, 9);
  ASSERT_EQ(out.height, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(out.At(x, y), (x == 4 && y == 4) ? p : Pixel{}) << x << "," << y;
}

TEST_F(TeamColours, TeamBodyOfSolidSquare) {
  const Pixel p{100, 80, 60, 255};
  const Image out = teamBody(solid(10, 10, p), PlayerColor(0));  // blue (45, 105, 255)
  ASSERT_EQ(out.width, 18);
  ASSERT_EQ(out.height, 18);
  // Red is 100 · 0.65 + 45 · 0.35 = 80.75, rounded to 81.
  const Pixel rim{81, 89, 128, 255};   // 65 % of p, 35 % of blue
  // Blue: 255 · 4 / 5 = 204, then 204 · 215 / 255 = 172. Alpha: 150 · 40 / 255 = 23 from the
  // outline, plus 215.
  const Pixel glow{30, 70, 172, 238};  // the 80 % blue glow at 215 over the 150 outline
  const Pixel outline{0, 0, 0, 150};
  for (int y = 4; y < 14; ++y)
    for (int x = 4; x < 14; ++x) {
      const bool inner = x > 4 && x < 13 && y > 4 && y < 13;
      // A corner meets the core diagonally only, which does not count as rim, so it keeps the
      // picture's colour.
      const bool corner = (x == 4 || x == 13) && (y == 4 || y == 13);
      EXPECT_EQ(out.At(x, y), (inner || corner) ? p : rim) << x << "," << y;
    }
  // Outward from the middle of each side: glow, outline, then two clear pixels.
  const Pixel outward[4] = {glow, outline, {}, {}};
  // The core starts at 5, so on the left the steps lie 2, 3, 4 and 5 away from it: full glow,
  // outline alone, shade run down to 0, and beyond reach.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out.At(3 - k, 8), outward[k]) << "left " << k;
    EXPECT_EQ(out.At(14 + k, 9), outward[k]) << "right " << k;
    EXPECT_EQ(out.At(8, 3 - k), outward[k]) << "top " << k;
    EXPECT_EQ(out.At(9, 14 + k), outward[k]) << "bottom " << k;
  }
  // Nothing outside the square is lighter than the dark outline allows, and the padding's
  // corners stay clear.
  EXPECT_EQ(out.At(0, 0), Pixel{});
  EXPECT_EQ(out.At(17, 17), Pixel{});
}

TEST_F(TeamColours, TeamBodyKeepsFaintPixelsOnlyNearTheCore) {
  Image pic = solid(12, 3, {120, 120, 120, 255});
  // Alpha 60 is below the silhouette's threshold of 128. The core of this row therefore starts at
  // x = 2, which leaves the pixel at distance 2, inside the glow.
  pic.Set(0, 1, {20, 20, 20, 60});  // faint, right beside the solid core
  Image wide(40, 3);
  DrawImage(wide, pic, 0, 0);
  wide.Set(39, 1, {20, 20, 20, 60});  // faint and far from any core
  const Image out = teamBody(wide, PlayerColor(2));
  // x = 39 moves to 43 with the padding, far beyond the core's reach, so the faint pixel is
  // dropped rather than copied.
  EXPECT_EQ(out.At(43, 5), Pixel{});
  EXPECT_GT(out.At(4, 5).a, 60);  // the outline and glow laid over it
}

TEST_F(TeamColours, TeamPaintTintsOnlyWhereMasked) {
  Image pic(3, 1);
  pic.Set(0, 0, {255, 255, 255, 255});
  pic.Set(1, 0, {255, 255, 255, 255});
  pic.Set(2, 0, {0, 0, 0, 0});
  draw::Alpha none(3, 1);
  EXPECT_EQ(teamPaint(pic, none, PlayerColor(1)), pic);

  draw::Alpha mask(3, 1);
  mask.Set(0, 0, 255);
  // Masks the clear pixel too, which must come out unchanged and without a division by its zero
  // alpha.
  mask.Set(2, 0, 255);
  const Image out = teamPaint(pic, mask, PlayerColor(1));  // orange (255, 132, 30)
  // White: L = 1.55, so each channel goes 33 % of the way from the team value to white.
  EXPECT_EQ(out.At(0, 0), (Pixel{255, 172, 104, 255}));
  EXPECT_EQ(out.At(1, 0), pic.At(1, 0));
  EXPECT_EQ(out.At(2, 0), Pixel{});

  // A mask smaller than the picture leaves the rest alone.
  draw::Alpha small(1, 1);
  small.Set(0, 0, 255);
  const Image part = teamPaint(pic, small, PlayerColor(1));
  EXPECT_EQ(part.At(0, 0), (Pixel{255, 172, 104, 255}));
  EXPECT_EQ(part.At(1, 0), pic.At(1, 0));
}

TEST_F(TeamColours, RingsAreBandsOfTheCurrentColour) {
  // Both sizes are below the minimum and are raised to it.
  const Image small = teamRingImage(4, 2, PlayerColor(0));
  EXPECT_EQ(small.width, 8);
  EXPECT_EQ(small.height, 6);

  const Image ring = teamRingImage(60, 40, PlayerColor(0));
  int maxA = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) maxA = std::max<int>(maxA, ring.At(x, y).a);
  // The band is wide enough to hold pixels fully covered on both ramps, and those reach the peak
  // alpha.
  EXPECT_EQ(maxA, 230);
  EXPECT_EQ(ring.At(30, 20), Pixel{});  // the middle is open
  EXPECT_GT(ring.At(1, 20).a, 100);     // the band at the left edge
  // This pixel's centre is 21.5 from the middle, well inside the inner radius of 26.5.
  EXPECT_EQ(ring.At(8, 20), Pixel{});   // inside the 3.5-pixel band

  const auto before = teamRing(60, 40, 1);
  // Compares pointers, so it proves the same picture was handed out, not an equal one painted
  // again.
  EXPECT_EQ(teamRing(60, 40, 1), before);  // cached
  EXPECT_EQ(*before, teamRingImage(60, 40, PlayerColor(1)));
  SetColourSafe(true);
  const auto after = teamRing(60, 40, 1);
  EXPECT_EQ(*after, teamRingImage(60, 40, PlayerColor(1)));  // yellow, not the orange painted earlier
  // The earlier ring is still held and unchanged: the new colour makes a new key instead of
  // replacing the entry.
  EXPECT_NE(*after, *before);
}

TEST_F(TeamColours, HPBarFill) {
  const Pixel border{41, 96, 235, 235};  // blue at 235
  // filled is f · 10 rounded up, 10 being the inner width of a bar 12 wide: 0.55 fills 6 and 0.61
  // fills 7. The cases include the 0.3 limit, values outside 0..1 and NaN.
  struct Case {
    double f;
    int filled;
    Pixel fill;
  } cases[] = {
      {0, 0, HPBarLow},     {1, 10, HPBarHigh}, {0.3, 3, HPBarLow}, {0.55, 6, HPBarMiddle},
      {0.61, 7, HPBarHigh}, {-2, 0, HPBarLow},  {7, 10, HPBarHigh}, {std::nan(""), 0, HPBarLow},
  };
  for (const auto& c : cases) {
    // Starts from a colour that no case expects, so a pixel left unpainted fails.
    Image bar = solid(12, 5, {1, 2, 3, 4});
    paintHPBar(bar, PlayerColor(0), c.f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 12; ++x) {
        Pixel want = HPBarEmpty;
        if (x == 0 || y == 0 || x == 11 || y == 4)
          want = border;
        else if (x - 1 < c.filled)
          want = c.fill;
        ASSERT_EQ(bar.At(x, y), want) << "f " << c.f << " at " << x << "," << y;
      }
  }
}

TEST_F(TeamColours, HPBarShowsWhenSelectedHoveredOrLatelyHurt) {
  EXPECT_FALSE(hpBarVisible(false, false, std::nullopt, 100));
  EXPECT_TRUE(hpBarVisible(true, false, std::nullopt, 100));
  EXPECT_TRUE(hpBarVisible(false, true, std::nullopt, 100));
  EXPECT_TRUE(hpBarVisible(false, false, 10.0, 11.4));
  // Exactly 1.5 s after the hurt the bar is already hidden; 1.4 s after it still shows.
  EXPECT_FALSE(hpBarVisible(false, false, 10.0, 11.5));
}

TEST(Oxygen, WhoTakesIt) {
  // Takes the wanted centre and sets the corner half a size back from it. One hit point is
  // missing, so the unit is alive and hurt unless a check below changes that.
  auto immune = [](int owner, double cx, double cy) {
    unit::Unit u = unit::New(7, unit::UnitType::Phagocyte, owner, 0, 0);
    u.Alive = true;
    u.X = cx - u.Width / 2;
    u.Y = cy - u.Height / 2;
    u.HP = u.MaxHP - 1;
    return u;
  };
  const std::vector<oxygenSource> own{{0, 500, 300}};
  // The limit itself counts as in reach; half a pixel more, in the next check but one, does not.
  const unit::Unit near = immune(0, 700, 300);  // exactly 200 away
  EXPECT_TRUE(oxygenated(near, own));
  EXPECT_FALSE(oxygenated(immune(0, 700.5, 300), own));
  EXPECT_FALSE(oxygenated(near, std::vector<oxygenSource>{{1, 500, 300}}));  // an enemy's
  EXPECT_FALSE(oxygenated(near, {}));
  // This copy and the one after it change a single field of a unit that does take oxygen, so a
  // failure points at that condition.
  unit::Unit full = near;
  full.HP = full.MaxHP;
  EXPECT_FALSE(oxygenated(full, own));
  unit::Unit dead = near;
  dead.Alive = false;
  EXPECT_FALSE(oxygenated(dead, own));
  // Alive, hurt, of the source's owner and placed close to it, yet expected to get none.
  unit::Unit ery = unit::New(8, unit::UnitType::Erythrocyte, 0, 480, 280);
  ery.Alive = true;
  ery.HP = 1;
  EXPECT_FALSE(oxygenated(ery, own));
  unit::Unit mite = unit::New(9, unit::UnitType::Mite, 0, 690, 290);
  mite.Alive = true;
  mite.HP = 1;
  EXPECT_FALSE(oxygenated(mite, own));
}

}  // namespace
}  // namespace corv::renderer
