/*
 * Checks the picture operations on images small enough to work out by hand. Numbered gives the
 * geometry tests pixels that can be told apart, so a moved pixel can be traced to its source,
 * while the colour tests compare exact stored values. Filters change their argument in place, so
 * the brightening and fading tests run each call on a fresh copy of one starting image.
 */
#include "grevel/render/mod/mod.h"

#include <gtest/gtest.h>

#include <cmath>

namespace grevel::render::mod {
namespace {

// A W × H picture whose pixel (x, y) is opaque with red x and green y: every pixel is unique.
Image Numbered(int w, int h) {
  // Coordinates are cut to 8 bits, so pixels stay unique only up to 256 × 256; x = 256 would
  // repeat x = 0.
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.Set(x, y, Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  return img;
}

TEST(TransformTest, EveryFlipAndRotationMovesPixelsAsTabled) {
  // Unequal sides expose an operation that fails to swap width and height. Being constants, both
  // can be read by the lambdas below without a capture, which keeps those convertible to plain
  // function pointers.
  const int W = 3, H = 2;
  // dx and dy say where source pixel (x, y) must land, and swaps marks an H × W result. For
  // transverse, (2, 1) lands at (2-1-1, 3-1-2) = (0, 0).
  struct Case {
    const char* name;
    const Mod* mod;
    bool swaps;
    int (*dx)(int x, int y);
    int (*dy)(int x, int y);
  };
  const Case cases[] = {
      {"flipH", &FlipHorizontal, false, [](int x, int) { return W - 1 - x; }, [](int, int y) { return y; }},
      {"flipV", &FlipVertical, false, [](int x, int) { return x; }, [](int, int y) { return H - 1 - y; }},
      {"rot180", &Rotate180, false, [](int x, int) { return W - 1 - x; },
       [](int, int y) { return H - 1 - y; }},
      {"rot90", &Rotate90, true, [](int, int y) { return y; }, [](int x, int) { return W - 1 - x; }},
      {"rot270", &Rotate270, true, [](int, int y) { return H - 1 - y; }, [](int x, int) { return x; }},
      {"transpose", &Transpose, true, [](int, int y) { return y; }, [](int x, int) { return x; }},
      {"transverse", &Transverse, true, [](int, int y) { return H - 1 - y; },
       [](int x, int) { return W - 1 - x; }},
  };
  const Image src = Numbered(W, H);
  for (const Case& c : cases) {
    Image out = (*c.mod)(src);
    EXPECT_EQ(out.width, c.swaps ? H : W) << c.name;
    EXPECT_EQ(out.height, c.swaps ? W : H) << c.name;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        EXPECT_EQ(out.At(c.dx(x, y), c.dy(x, y)), src.At(x, y)) << c.name << " " << x << "," << y;
  }
  // The rotation by 90 of a 3 × 2 picture puts the source's top-right pixel at the top left.
  EXPECT_EQ(Rotate90(src).At(0, 0), src.At(2, 0));
  EXPECT_EQ(src, Numbered(W, H)) << "a Mod leaves its input alone";
}

TEST(BrightenTest, ZeroKeepsPixelsAndLimitsClampToFullRange) {
  Image img(3, 1);
  img.Set(0, 0, Pixel{10, 200, 30, 255});
  // SetColor takes a straight colour and stores it premultiplied. Brightening by 100 lifts each
  // straight channel to 1, which alpha 128 then stores as 128.
  img.SetColor(1, 0, Color{100, 50, 0, 128});
  img.Set(2, 0, Pixel{0, 0, 0, 0});
  Image same = img;
  Brighten(0)(same);
  EXPECT_EQ(same, img);

  Image white = img;
  Brighten(250)(white);  // acts as 100
  Image hundred = img;
  Brighten(100)(hundred);
  EXPECT_EQ(white, hundred);
  EXPECT_EQ(white.At(0, 0), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(white.At(1, 0), (Pixel{128, 128, 128, 128}));  // translucent white, alpha kept
  EXPECT_EQ(white.At(2, 0), Pixel{});

  Image black = img;
  Brighten(-100)(black);
  EXPECT_EQ(black.At(0, 0), (Pixel{0, 0, 0, 255}));

  Image darker = img;
  Brighten(-28)(darker);
  // Straight 10/255 − 0.28 clamps to 0; 200/255 − 0.28 = 0.5043 -> 129; 30/255 − 0.28 -> 0.
  EXPECT_EQ(darker.At(0, 0), (Pixel{0, 129, 0, 255}));
}

TEST(ScaleTest, SizesFollowTheRightAndBottomEdges) {
  struct Case {
    int w, h;
    double xr, yr;
    int wantW, wantH;
  };
  // Halving 101 × 51 gives 50.5 × 25.5, floored to 50 × 25. In the last three cases the bad x
  // ratio empties both sides, although the y ratio is valid.
  const Case cases[] = {
      {101, 51, 0.5, 0.5, 50, 25},       {640, 360, 1920.0 / 640, 1080.0 / 360, 1920, 1080},
      {10, 10, 0.0, 1.0, 0, 0},          {10, 10, -1.0, 1.0, 0, 0},
      {10, 10, std::nan(""), 1.0, 0, 0},
  };
  for (const Case& c : cases) {
    Image out = Scale(c.xr, c.yr)(Image(c.w, c.h));
    EXPECT_EQ(out.width, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(ScaleTest, UniformPicturesStayUniformAndWellFormedUnderEveryKernel) {
  Image src(7, 5);
  src.SetColor(0, 0, Color{});  // keep one transparent pixel in the corner
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      if (x > 0 || y > 0) src.SetColor(x, y, Color{200, 40, 90, 255});
  for (Kernel k : {kNearestNeighbor, kBox, kLinear, kCubic, kLanczos}) {
    // Going from 7 × 5 to 13 × 4 enlarges one axis and shrinks the other, so each kernel is tried
    // both ways.
    Image out = OpTransform({ResizeOp(13, 4, k)})(src);
    ASSERT_EQ(out.width, 13);
    ASSERT_EQ(out.height, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 13; ++x) {
        Pixel p = out.At(x, y);
        // No premultiplied channel may exceed its alpha. The transparent corner tests this, since
        // cubic and Lanczos weights can be negative and overshoot at an edge.
        EXPECT_LE(p.r, p.a);
        EXPECT_LE(p.g, p.a);
        EXPECT_LE(p.b, p.a);
      }
    // The far corner lies beyond the reach of the transparent pixel, so the uniform colour must
    // come back unchanged.
    EXPECT_EQ(out.At(12, 3), (Pixel{200, 40, 90, 255})) << static_cast<int>(k);
  }
  // Same size under the cubic kernel reproduces the picture exactly.
  EXPECT_EQ(Scale(1, 1)(src), src);
}

TEST(FadeTest, LowersAlphaAndDarkensTranslucentPixels) {
  Image img(3, 1);
  img.Set(0, 0, Pixel{255, 0, 0, 255});
  img.SetColor(1, 0, Color{255, 255, 255, 128});  // stored {128,128,128,128}
  img.Set(2, 0, Pixel{0, 0, 0, 10});
  Image half = img;
  // Opaque red gets alpha 255-128 = 127 and red 255×127/255 = 127. Alpha 10 is below 128, so it
  // stops at 0 instead of wrapping.
  Fade(128)(half);
  EXPECT_EQ(half.At(0, 0), (Pixel{127, 0, 0, 127}));
  EXPECT_EQ(half.At(2, 0), Pixel{});
  Image none = img;
  Fade(0)(none);
  EXPECT_EQ(none.At(0, 0), img.At(0, 0));
  // Alpha stays 128, but the stored 128 is multiplied by it again: 128×128/255 is about 64.
  EXPECT_EQ(none.At(1, 0), (Pixel{64, 64, 64, 128})) << "translucent pixels darken";
  Image gone = img;
  Fade(255)(gone);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(gone.At(x, 0), Pixel{});
}

TEST(OpFilterTest, ResultLargerThanTheImageIsClipped) {
  Image img = Numbered(3, 2);
  // The result's third row falls below the image and is dropped, while the image's column 2 lies
  // outside the result.
  OpFilter({Rotate90Op()})(img);  // 2 × 3 result drawn into a 3 × 2 image
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.At(0, 0), Numbered(3, 2).At(2, 0));
  EXPECT_EQ(img.At(0, 1), Numbered(3, 2).At(1, 0));
  EXPECT_EQ(img.At(2, 0), Numbered(3, 2).At(2, 0)) << "outside the result stays as it was";
}

}  // namespace
}  // namespace grevel::render::mod
