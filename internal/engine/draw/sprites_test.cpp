/*
 * Checks the sprites and their runs, mostly by drawing them straight onto small images without a
 * draw stack and comparing pixels. The helpers supply one-colour pictures and an opaque black
 * canvas, so a draw that must do nothing is checked against a fresh canvas. Where blending
 * matters, the expected picture comes from blendOver, which makes that function the reference for
 * the run-based path. Each test builds its own sprites and shares no state with the others.
 */
#include "internal/engine/draw/sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corv::draw {
namespace {

using grevel::render::Pixel;

std::shared_ptr<const Image> solidSprite(int w, int h, Pixel p) {
  auto img = std::make_shared<Image>(w, h);
  img->Fill(p);
  return img;
}

Image canvas(int w, int h) {
  Image img(w, h);
  img.Fill({0, 0, 0, 255});
  return img;
}

// The first column of row y whose pixel differs from opaque black; -1 when none does.
int firstMarked(const Image& img, int y) {
  for (int x = 0; x < img.width; ++x)
    if (img.At(x, y) != Pixel{0, 0, 0, 255}) return x;
  return -1;
}

TEST(SpriteRuns, SplitsARowByAlpha) {
  auto img = std::make_shared<Image>(7, 1);
  const uint8_t alphas[] = {0, 255, 255, 128, 128, 0, 255};
  for (int x = 0; x < 7; ++x) img->Set(x, 0, {alphas[x], 0, 0, alphas[x]});
  RunsPtr runs = prepareSpriteRuns(img);
  ASSERT_EQ(runs->rows.size(), 1u);
  // x1 is exclusive: the opaque columns 1 and 2 become {1, 3}. The change from 255 to 128 at
  // column 3 starts a new run without a gap, while the zero at column 5 leaves one.
  EXPECT_EQ(runs->rows[0], (std::vector<spriteRun>{{1, 3, true}, {3, 5, false}, {6, 7, true}}));
}

TEST(SpriteRuns, DrawEqualsOverOfTheWholePicture) {
  auto img = std::make_shared<Image>(37, 23);
  uint32_t seed = 7;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Mixes transparent, opaque and arbitrary alphas, so rows break into many short runs. The
      // colour channels set below never exceed a, as premultiplied pixels require.
      const uint8_t a = (seed >> 24) % 3 == 0 ? 0 : (seed >> 24) % 3 == 1 ? 255 : uint8_t(seed >> 16);
      img->Set(x, y, {uint8_t(a * ((seed >> 8) & 255) / 255), uint8_t(a / 2), a, a});
    }
  RunsPtr runs = prepareSpriteRuns(img);
  // After the uncut case, the offsets cut the 37 × 23 picture at the left, the top right and the
  // bottom right; at x = -40 it ends in column -4 and misses the target entirely.
  for (auto [x, y] : {std::pair{0, 0}, {-5, 3}, {20, -7}, {30, 15}, {-40, 0}}) {
    Image want(40, 30), got(40, 30);
    want.Fill({90, 60, 30, 200});
    got.Fill({90, 60, 30, 200});
    blendOver(want, *img, x, y);
    runs->draw(got, x, y);
    EXPECT_EQ(got, want) << x << "," << y;
  }
}

TEST(SwapSprite, NoPictureDrawsNothingAndKeepsItsLayer) {
  auto s = newSwapSprite(solidSprite(4, 4, {255, 255, 255, 255}), 1, 1);
  s->SetLayer(20);
  s->Show(nullptr);
  EXPECT_EQ(s->GetDims(), (grevel::intgeom::Point2{0, 0}));
  EXPECT_EQ(s->GetLayer(), 20);
  Image c = canvas(8, 8);
  s->Draw(c, 0, 0);
  EXPECT_EQ(c, canvas(8, 8));
}

TEST(DepthSprite, SetOpacity) {
  struct Case {
    double f;
    uint32_t want;
  };
  // The last case, 1/512, gives exactly 0.5 after scaling and must round up to 1.
  const Case cases[] = {{1.5, 256},      {-1, 0}, {0.5, 128},
                        {1, 256},        {0, 0},  {std::numeric_limits<double>::quiet_NaN(), 0},
                        {0.001953125, 1}};
  auto d = newDepthSprite();
  for (const Case& c : cases) {
    d->SetOpacity(c.f);
    EXPECT_EQ(d->Opacity(), c.want) << c.f;
  }
  d->Place(solidSprite(2, 2, {255, 255, 255, 255}), 0, 0, 5);
  d->SetOpacity(-1);
  Image c = canvas(4, 4);
  d->Draw(c, 0, 0);
  EXPECT_EQ(c, canvas(4, 4));
}

TEST(DepthSprite, RunsOfAnOlderPictureAreNotUsed) {
  // Both pictures are 4 × 4, so their size cannot tell that the runs are stale; using them would
  // paint opaque red in place of translucent blue.
  auto older = solidSprite(4, 4, {255, 0, 0, 255});
  auto newer = solidSprite(4, 4, {0, 0, 128, 128});
  auto d = newDepthSprite();
  d->SetPrepared(prepareSpriteRuns(older));
  d->Place(newer, 1, 1, 0);
  Image got = canvas(8, 8), want = canvas(8, 8);
  d->Draw(got, 0, 0);
  blendOver(want, *newer, 1, 1);
  EXPECT_EQ(got, want);
}

TEST(Positions, TruncatePicturesRoundShadows) {
  auto mask = std::make_shared<Alpha>(2, 1);
  mask->Row(0)[0] = mask->Row(0)[1] = 200;
  struct Case {
    const char* what;
    double x;
    bool shadow;
    int wantFirst;
  };
  const Case cases[] = {{"shadow at 10.5", 10.5, true, 11},   {"picture at 10.5", 10.5, false, 10},
                        {"picture at -0.5", -0.5, false, 0},  {"shadow at -0.5", -0.5, true, -1},
                        {"picture at 10.9", 10.9, false, 10}, {"shadow at 10.49", 10.49, true, 10}};
  for (const Case& c : cases) {
    Image img(16, 1);
    img.Fill({100, 100, 100, 255});
    if (c.shadow) {
      auto s = newShadowSprite();
      s->Place(mask, c.x, 0);
      s->Draw(img, 0, 0);
    } else {
      auto s = newSwapSprite(solidSprite(2, 1, {0, 0, 0, 255}), c.x, 0);
      s->Draw(img, 0, 0);
    }
    int first = -1;
    for (int x = 0; x < 16 && first < 0; ++x)
      if (img.At(x, 0) != Pixel{100, 100, 100, 255}) first = x;
    // A shadow at -0.5 rounds to -1: only its second column lands, at 0.
    EXPECT_EQ(first, c.wantFirst == -1 ? 0 : c.wantFirst) << c.what;
    // A shadow placed at 0 would also mark column 0 first, but it would darken column 1 too; an
    // untouched column 1 shows the rounding to -1.
    if (c.wantFirst == -1) {
      EXPECT_EQ(img.At(1, 0), (Pixel{100, 100, 100, 255})) << c.what;
    }
  }
}

TEST(Positions, UnplaceablePositionsDrawNothing) {
  // 3e9 is finite but beyond the 2^30 limit. Each value is tried in x for the swap sprite, in y
  // for the depth sprite and in both for the runs.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 3e9};
  for (double v : bad) {
    Image img = canvas(4, 4);
    newSwapSprite(solidSprite(2, 2, {255, 255, 255, 255}), v, 0)->Draw(img, 0, 0);
    auto d = newDepthSprite();
    d->Place(solidSprite(2, 2, {255, 255, 255, 255}), 0, v, 0);
    d->Draw(img, 0, 0);
    newRunsSprite(prepareSpriteRuns(solidSprite(2, 2, {255, 255, 255, 255})), v, v)->Draw(img, 0, 0);
    EXPECT_EQ(img, canvas(4, 4)) << v;
  }
}

TEST(BoxFill, EmptySizesDrawNothing) {
  auto b = NewBoxFill(0, 0, 100, 128);
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {-3, -3}}) {
    b->SetDims(w, h);
    Image img = canvas(8, 8);
    b->Draw(img, 0, 0);
    EXPECT_EQ(img, canvas(8, 8)) << w << "x" << h;
  }
  // The box covers columns 1 to 3 of rows 1 and 2, so row 3 is the first one below it.
  b->SetDims(3, 2);
  b->SetPos(1, 1);
  Image img = canvas(8, 8);
  b->Draw(img, 0, 0);
  EXPECT_EQ(firstMarked(img, 1), 1);
  EXPECT_EQ(firstMarked(img, 3), -1);
  EXPECT_EQ(b->GetDims(), (grevel::intgeom::Point2{3, 2}));
}

TEST(OpaqueSprite, CopiesWithoutBlendingAndClips) {
  auto s = newOpaqueSprite(solidSprite(4, 4, {10, 0, 0, 40}), -2, 6);
  Image img = canvas(8, 8);
  s->Draw(img, 0, 0);
  // Blending over the opaque canvas would leave alpha 255; the copy keeps 40. At x = -2 only the
  // picture's last two columns land, in columns 0 and 1, so column 2 stays black.
  EXPECT_EQ(img.At(0, 6), (Pixel{10, 0, 0, 40}));
  EXPECT_EQ(img.At(1, 7), (Pixel{10, 0, 0, 40}));
  EXPECT_EQ(img.At(2, 6), (Pixel{0, 0, 0, 255}));
  s->show(solidSprite(4, 4, {0, 20, 0, 255}));
  s->Draw(img, 0, 0);
  EXPECT_EQ(img.At(0, 6), (Pixel{0, 20, 0, 255}));
}

TEST(ShadowSprite, PositionIncludesTheMaskCorner) {
  auto mask = std::make_shared<Alpha>(3, 2);
  mask->minX = -1;
  mask->minY = 4;
  auto s = newShadowSprite();
  EXPECT_EQ(s->GetDims(), (grevel::intgeom::Point2{0, 0}));
  s->Place(mask, 10, 20);
  EXPECT_EQ(s->X(), 9);
  EXPECT_EQ(s->Y(), 24);
  EXPECT_EQ(s->GetDims(), (grevel::intgeom::Point2{3, 2}));
}

}  // namespace
}  // namespace corv::draw
