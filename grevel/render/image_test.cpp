/*
 * Pins down the pixel arithmetic and the image type beneath the renderer: premultiplying, division
 * by 255, bounds and clipping, and source-over blending. Fixed cases come with hand-checked
 * results, while rounding is tested over its whole input range against an independent formula. The
 * blend test computes its expected row with RefOver and then holds each available row function to
 * that same row, byte for byte. The drawing tests work on whole images, where position and
 * clipping matter as well as colour.
 */
#include "grevel/render/image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "grevel/render/blend.h"

namespace grevel::render {
namespace {

TEST(PremultiplyTest, PinnedValues) {
  struct Case {
    Color in;
    Pixel want;
  };
  const Case cases[] = {
      {{255, 0, 0, 128}, {128, 0, 0, 128}},      {{200, 100, 1, 100}, {78, 39, 0, 100}},
      {{10, 20, 30, 255}, {10, 20, 30, 255}},    {{255, 255, 255, 0}, {0, 0, 0, 0}},
      {{128, 128, 128, 128}, {64, 64, 64, 128}}, {{255, 255, 255, 1}, {1, 1, 1, 1}},
      {{127, 128, 0, 1}, {0, 1, 0, 1}},  // 127/255 rounds down, 128/255 rounds up
  };
  for (const Case& c : cases) {
    // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(Premultiply(c.in), c.want) << int{c.in.r} << "," << int{c.in.a};
  }
}

TEST(PremultiplyTest, IsRoundedProductAndInvertsOnOpaqueAndKeepsWellFormed) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned c = 0; c < 256; ++c) {
      uint8_t p = PremultiplyChannel(static_cast<uint8_t>(c), static_cast<uint8_t>(a));
      double exact = c * a / 255.0;
      ASSERT_LE(std::abs(p - exact), 0.5) << c << " " << a;
      // No channel may exceed its alpha, which is what makes a premultiplied pixel well formed.
      ASSERT_LE(p, a);
    }
  }
  // The round trip is exact at alpha 255. At low alpha it cannot be: with alpha 1, channels 0 to
  // 127 all premultiply to 0.
  for (unsigned c = 0; c < 256; ++c) {
    Color col{static_cast<uint8_t>(c), 0, 0, 255};
    EXPECT_EQ(Unpremultiply(Premultiply(col)), col);
  }
  // A straight buffer converts in place exactly like the per-pixel form.
  std::vector<uint8_t> buf = {255, 0, 0, 128, 200, 100, 1, 100, 9, 9, 9, 0};
  PremultiplyInPlace(buf.data(), 3);
  EXPECT_EQ(buf, (std::vector<uint8_t>{128, 0, 0, 128, 78, 39, 0, 100, 0, 0, 0, 0}));
}

// (2x + 255) / 510 in integers is x / 255 rounded to nearest: 127 gives 509 / 510 = 0 and 128
// gives 511 / 510 = 1. The upper limit, 65025, is the largest product of two bytes.
TEST(Div255Test, ExactRoundingOverWholeProductRange) {
  for (unsigned x = 0; x <= 255u * 255u; ++x) {
    ASSERT_EQ(Div255(x), (x * 2 + 255) / 510) << x;
  }
}

TEST(ImageTest, BoundsAtAndSet) {
  // Bounds are half-open: x runs from -3 to -1, so MaxX() is 0 and column 0 is already outside.
  Image img = Image::WithBounds(-3, 0, 0, 2);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.MaxX(), 0);
  img.Set(-3, 1, Pixel{1, 2, 3, 4});
  img.Set(0, 0, Pixel{9, 9, 9, 9});  // outside: ignored
  EXPECT_EQ(img.At(-3, 1), (Pixel{1, 2, 3, 4}));
  EXPECT_EQ(img.At(0, 0), Pixel{});
  EXPECT_EQ(img.pix[img.PixOffset(-3, 1) + 3], 4);
  Image neg(-5, 4);
  EXPECT_TRUE(neg.Empty());
  EXPECT_EQ(neg.pix.size(), 0u);
}

// One reference blend per pixel, written straight from the formula.
Pixel RefOver(Pixel d, Pixel s) {
  // The clamp matters for malformed sources: colour 200 with alpha 0 over 255 sums to 455 and must
  // give 255, not wrap.
  auto ch = [&](unsigned dc, unsigned sc) {
    unsigned v = sc + (dc * (255u - s.a) * 2 + 255) / 510;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  };
  return Pixel{ch(d.r, s.r), ch(d.g, s.g), ch(d.b, s.b), ch(d.a, s.a)};
}

TEST(BlendTest, EveryImplementationMatchesTheFormula) {
  // The fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  // Runs of opaque, transparent, translucent and malformed pixels, odd lengths for the tails.
  const int n = 1027;
  std::vector<uint8_t> src(4 * n), dst(4 * n);
  for (int i = 0; i < n; ++i) {
    // Short runs, then runs long enough to fill whole vectors of one kind.
    int kind = (i < 512 ? i / 9 : i / 37) % 4;
    uint8_t a = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<uint8_t>(rng() % 256);
    for (int c = 0; c < 3; ++c) {
      unsigned limit = kind == 3 ? 256 : a + 1u;  // kind 3: colour may exceed alpha
      src[4 * i + c] = static_cast<uint8_t>(rng() % limit);
    }
    src[4 * i + 3] = a;
    for (int c = 0; c < 4; ++c) dst[4 * i + c] = static_cast<uint8_t>(rng() % 256);
  }
  std::vector<uint8_t> want = dst;
  for (int i = 0; i < n; ++i) {
    Pixel d{want[4 * i], want[4 * i + 1], want[4 * i + 2], want[4 * i + 3]};
    Pixel s{src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]};
    Pixel o = RefOver(d, s);
    want[4 * i] = o.r, want[4 * i + 1] = o.g, want[4 * i + 2] = o.b, want[4 * i + 3] = o.a;
  }
  struct Impl {
    const char* name;
    BlendRowFn fn;
  };
  for (Impl impl :
       {Impl{"scalar", BlendRowScalar}, Impl{"sse2", BlendRowSSE2()}, Impl{"avx2", BlendRowAVX2()},
        Impl{"avx512", BlendRowAVX512()}, Impl{"chosen", BlendRowImpl()}}) {
    // A null function is passed over without failing the test.
    if (impl.fn == nullptr) continue;
    // Blending overwrites its destination, so each function starts from a fresh copy.
    std::vector<uint8_t> got = dst;
    impl.fn(got.data(), src.data(), n);
    EXPECT_EQ(got, want) << impl.name;
  }
}

TEST(DrawImageTest, ClipsOnEverySideAndPlacesOrigin) {
  Image src(3, 2);
  src.Fill(Pixel{255, 0, 0, 255});
  struct Case {
    int x, y;
    int wantCount;  // red pixels in a 4 × 4 destination
  };
  // At (-1, 0) two of three columns remain over two rows, giving 4; at (2, 3) two columns and one
  // row remain, giving 2. The offsets of 1 << 30 check that far-off positions clip to nothing.
  const Case cases[] = {{0, 0, 6},         {-1, 0, 4}, {2, 3, 2},  {3, 3, 1},
                        {4, 0, 0},         {-3, 0, 0}, {0, -2, 0}, {1 << 30, 1 << 30, 0},
                        {-(1 << 30), 0, 0}};
  for (const Case& c : cases) {
    Image dst(4, 4);
    DrawImage(dst, src, c.x, c.y);
    int count = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) count += dst.At(x, y).a == 255;
    EXPECT_EQ(count, c.wantCount) << c.x << "," << c.y;
  }
  // A source whose bounds start at (-3, 0): its point (0, 0) lands at (x, y).
  Image neg = Image::WithBounds(-3, 0, 0, 1);
  neg.Fill(Pixel{0, 0, 255, 255});
  Image dst(6, 1);
  // Source columns -3 to -1 land on 4 - 3 = 1 to 3, leaving columns 0 and 4 untouched.
  DrawImage(dst, neg, 4, 0);
  EXPECT_EQ(dst.At(0, 0).a, 0);
  EXPECT_EQ(dst.At(1, 0).b, 255);
  EXPECT_EQ(dst.At(3, 0).b, 255);
  EXPECT_EQ(dst.At(4, 0).a, 0);
}

TEST(DrawImageTest, TranslucentOverOpaque) {
  Image dst(1, 1);
  dst.Set(0, 0, Pixel{0, 0, 200, 255});
  Image src(1, 1);
  src.SetColor(0, 0, Color{255, 0, 0, 128});
  DrawImage(dst, src, 0, 0);
  // 128 + 0; 0; 0 + 200 × 127 / 255 = 99.6 -> 100; alpha 128 + 255 × 127 / 255 = 255.
  EXPECT_EQ(dst.At(0, 0), (Pixel{128, 0, 100, 255}));
  // The rectangle starts outside dst but still covers its one pixel, and an opaque source leaves
  // nothing of the old colour.
  FillOver(dst, -5, -5, 6, 6, Pixel{0, 0, 0, 255});
  EXPECT_EQ(dst.At(0, 0), (Pixel{0, 0, 0, 255}));
}

}  // namespace
}  // namespace grevel::render
