/*
 * Checks the resampler's sizes, weights and pixel rules, then cropping, premultiplying and PNG
 * reading. Solid and transparent pictures have results known in advance, while pictures from a
 * fixed-seed generator exercise the general rules and repeat exactly on each run. The PNG test
 * writes real files into a temporary folder and reads them back, so it covers file access,
 * decoding and the in-place conversion together.
 */
#include "internal/engine/draw/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "base/png_write.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;
using gr::Pixel;

Image solidImage(int w, int h, Pixel p) {
  Image img(w, h);
  img.Fill(p);
  return img;
}

// True for a picture without pixels as well, so the size has to be checked separately.
bool allEqual(const Image& img, Pixel p) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != p) return false;
  return true;
}

// A deterministic noisy premultiplied picture.
Image noise(int w, int h, uint32_t seed) {
  Image img(w, h);
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      // About a quarter of the pixels get alpha 0, which gives the resampler plenty of edges
      // between transparent and coloured areas.
      const uint8_t a = static_cast<uint8_t>((s >> 24) % 4 == 0 ? 0 : (s >> 16));
      auto ch = [&](int shift) {
        // The remainder by a + 1 keeps each colour in 0 to a, as premultiplied pixels require.
        // With a = 99, a byte of 250 becomes 50.
        return static_cast<uint8_t>(a == 0 ? 0 : ((s >> shift) & 0xff) % (a + 1u));
      };
      img.Set(x, y, {ch(0), ch(5), ch(10), a});
    }
  return img;
}

TEST(Resample, Table) {
  const Pixel orange{200, 120, 40, 255};
  struct Case {
    const char* name;
    Image src;
    int w, h;
    int wantW, wantH;
    bool transparent;  // every result pixel transparent
    bool uniform;      // every result pixel equal to the source's first pixel
  };
  // The uniform cases hold only if the weights are normalised: otherwise 200 would drift while the
  // picture is shrunk or enlarged. The sources with a zero side must still give a picture of the
  // requested size.
  const Case cases[] = {
      {"0xN to 10x10", Image(0, 7), 10, 10, 10, 10, true, false},
      {"Nx0 to 10x10", Image(7, 0), 10, 10, 10, 10, true, false},
      {"to 0x0 gives 1x1", solidImage(5, 5, orange), 0, 0, 1, 1, false, true},
      {"negative sizes give 1x1", solidImage(5, 5, orange), -3, -9, 1, 1, false, true},
      {"1x1 opaque to 4x4", solidImage(1, 1, orange), 4, 4, 4, 4, false, true},
      {"transparent enlarged", Image(3, 5), 17, 11, 17, 11, true, false},
      {"transparent shrunk", Image(40, 30), 7, 3, 7, 3, true, false},
      {"uniform shrunk by 4", solidImage(64, 64, orange), 16, 16, 16, 16, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = resample(c.src, c.w, c.h);
    EXPECT_EQ(out.width, c.wantW);
    EXPECT_EQ(out.height, c.wantH);
    EXPECT_EQ(out.minX, 0);
    EXPECT_EQ(out.minY, 0);
    if (c.transparent) {
      EXPECT_TRUE(allEqual(out, Pixel{}));
    }
    if (c.uniform) {
      EXPECT_TRUE(allEqual(out, c.src.At(0, 0)));
    }
  }
}

TEST(Resample, SameSizeGivesIdenticalBytesAtOrigin) {
  Image src = noise(13, 9, 7);
  // An origin away from zero shows that the same-size path copies rows correctly and does not
  // carry the origin over.
  src.minX = -4;
  src.minY = 3;
  const Image out = resample(src, 13, 9);
  EXPECT_EQ(out.minX, 0);
  EXPECT_EQ(out.minY, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(out.At(x, y), src.At(x - 4, y + 3)) << x << "," << y;
}

TEST(Resample, TapCounts) {
  size_t most = 0;
  for (const auto& taps : resampleTaps(10, 37)) most = std::max(most, taps.size());
  EXPECT_LE(most, 4u) << "enlarging";
  EXPECT_GE(most, 3u);
  // The centre lies halfway between two source pixels, so the 18 candidates sit at odd multiples
  // of 0.5 from it. The outermost two, 8.5 away, fall outside the support of 8 and leave 16.
  for (const auto& taps : resampleTaps(40, 10)) EXPECT_EQ(taps.size(), 16u) << "shrinking by 4";
  // Weights are normalised and indices clamped to the source.
  for (const auto& taps : resampleTaps(5, 3)) {
    float sum = 0;
    for (const tap& t : taps) {
      sum += t.w;
      // The first output centre is at about 0.33 and the support is about 3.33, so unclamped
      // positions would go below 0 here.
      EXPECT_GE(t.i, 0);
      EXPECT_LT(t.i, 5);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(Resample, Lanczos) {
  EXPECT_EQ(lanczos(0), 1);
  EXPECT_EQ(lanczos(1e-10), 1);
  EXPECT_EQ(lanczos(2), 0);
  EXPECT_EQ(lanczos(-2.5), 0);
  // Only near zero, because the sine of a rounded pi is not exactly 0.
  EXPECT_NEAR(lanczos(1), 0, 1e-15);
  EXPECT_NEAR(lanczos(0.5), 2 * std::sin(M_PI / 2) * std::sin(M_PI / 4) / (M_PI * M_PI / 4), 1e-15);
  EXPECT_EQ(lanczos(-0.7), lanczos(0.7));
}

TEST(Resample, NeverColourAboveAlpha) {
  uint32_t s = 99;
  for (int round = 0; round < 60; ++round) {
    s = s * 1664525u + 1013904223u;
    // The shifts leave at most 28 bits, so the cast to int stays non-negative and the sizes fall
    // in 1 to 40 for the source and 1 to 50 for the result. Both enlarging and shrinking occur.
    const int sw = 1 + static_cast<int>(s >> 8) % 40, sh = 1 + static_cast<int>(s >> 16) % 40;
    const int w = 1 + static_cast<int>(s >> 4) % 50, h = 1 + static_cast<int>(s >> 20) % 50;
    const Image out = resample(noise(sw, sh, s), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel p = out.At(x, y);
        ASSERT_TRUE(p.r <= p.a && p.g <= p.a && p.b <= p.a)
            << sw << "x" << sh << " -> " << w << "x" << h << " at " << x << "," << y;
        if (p.a == 0) {
          // A transparent pixel must have no colour left, as colour without alpha would add light
          // when blended.
          ASSERT_EQ(p, Pixel{});
        }
      }
  }
}

TEST(Crop, ClipsToTheImage) {
  const Image src = noise(10, 8, 3);
  struct Case {
    const char* name;
    Box r;
    int w, h, x0, y0;
  } cases[] = {
      {"inside", {2, 1, 6, 5}, 4, 4, 2, 1},
      {"partly outside", {-3, 6, 4, 20}, 4, 2, 0, 6},
      {"wholly outside", {12, 0, 20, 8}, 0, 0, 0, 0},
      {"empty", {5, 5, 5, 9}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = crop(src, c.r);
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, c.h);
    EXPECT_EQ(out.minX, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(out.At(x, y), src.At(c.x0 + x, c.y0 + y));
  }
}

TEST(ToPremultiplied, TruncatesColourTimesAlpha) {
  // With alpha 128 the colours come to 100.39, 50.2 and 25.1, all truncated. The second pixel is
  // white with alpha 0 and must lose its colour. As d is an lvalue, this runs the copying
  // overload.
  gr::DecodedImage d{2, 1, {200, 100, 50, 128, 255, 255, 255, 0}};
  const Image img = toPremultiplied(d);
  EXPECT_EQ(img.At(0, 0), (Pixel{100, 50, 25, 128}));
  EXPECT_EQ(img.At(1, 0), (Pixel{0, 0, 0, 0}));
  // A buffer shorter than its size says gives a transparent picture, not a read past its end.
  gr::DecodedImage bad{4, 4, {1, 2, 3}};
  EXPECT_TRUE(allEqual(toPremultiplied(bad), Pixel{}));
}

TEST(ReadPNG, DecodesFromDiskAndReportsErrors) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("corv_readpng_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const uint8_t px[] = {200, 100, 50, 128, 10, 20, 30, 255};
  ASSERT_TRUE(base::WritePNG((dir / "a.png").string(), 2, 1, px).ok());
  auto img = readPNG((dir / "a.png").string());
  ASSERT_TRUE(img.ok()) << img.error().Message();
  EXPECT_EQ(img->At(0, 0), (Pixel{100, 50, 25, 128}));
  EXPECT_EQ(img->At(1, 0), (Pixel{10, 20, 30, 255}));

  EXPECT_FALSE(readPNG((dir / "missing.png").string()).ok());
  // A picture wider than 8,192 pixels is refused from its header.
  const std::vector<uint8_t> wide(8193 * 4, 255);
  ASSERT_TRUE(base::WritePNG((dir / "wide.png").string(), 8193, 1, wide.data()).ok());
  EXPECT_FALSE(readPNG((dir / "wide.png").string()).ok());
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream((dir / "junk.png").string()) << "not a picture";
  EXPECT_FALSE(readPNG((dir / "junk.png").string()).ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corv::draw
