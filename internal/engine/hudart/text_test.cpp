#include "internal/engine/hudart/text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corv::hudart {
namespace {

constexpr RGBA kWhiteInk{255, 255, 255, 255};

struct Box {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  void add(int x, int y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

TEST(HudText, FacesAreKeyedByWeightAndTenthOfAPixel) {
  EXPECT_FALSE(TTF(WeightMedium).empty());
  EXPECT_FALSE(TTF(WeightBold).empty());
  EXPECT_NE(TTF(WeightMedium), TTF(WeightBold));
  EXPECT_EQ(TTF(static_cast<Weight>(2)).data(), TTF(WeightMedium).data());

  EXPECT_EQ(Face(WeightBold, 14.04), Face(WeightBold, 13.96));
  EXPECT_EQ(Face(WeightBold, 14.04)->Generator().Size, 14);
  EXPECT_NE(Face(WeightBold, 14.06), Face(WeightBold, 14));
  EXPECT_EQ(Face(WeightBold, 14)->Generator().RawFile.data(), TTF(WeightBold).data());
  // Weight 2 draws with the medium file but has a face of its own.
  auto medium = Face(WeightMedium, 14), other = Face(static_cast<Weight>(2), 14);
  EXPECT_NE(medium, other);
  EXPECT_EQ(other->Generator().RawFile.data(), TTF(WeightMedium).data());
  EXPECT_EQ(Measure(other, "Hello"), Measure(medium, "Hello"));
  EXPECT_EQ(other->Generator().Hinting, grevel::render::Hinting::Full);
  EXPECT_GT(Ascent(medium), 9);
  EXPECT_LT(Ascent(medium), 18);
}

TEST(HudText, EachWeightIsParsedOnceForAllItsSizes) {
  // Every face of a weight value is made from that value's one parsed font; weight 2 uses the
  // medium file but is a weight value of its own, so it has a parse of its own.
  const Weight weights[] = {WeightMedium, WeightBold, static_cast<Weight>(2)};
  std::vector<std::shared_ptr<const grevel::render::TrueTypeFont>> parses;
  for (Weight w : weights) {
    auto first = Face(w, 11)->Parsed();
    ASSERT_NE(first, nullptr);
    for (double size : {9.0, 12.5, 14.0, 17.3, 24.0, 40.0}) EXPECT_EQ(Face(w, size)->Parsed(), first) << size;
    EXPECT_EQ(first->Data().data(), TTF(w).data());  // the embedded bytes, not a copy
    parses.push_back(first);
  }
  EXPECT_NE(parses[0], parses[1]);
  EXPECT_NE(parses[0], parses[2]);
  EXPECT_NE(parses[1], parses[2]);
}

TEST(HudText, TextDrawsOverAShadowOnePixelRightAndDown) {
  auto face = Face(WeightBold, 18);
  Image none(40, 30);
  EXPECT_EQ(Text(none, face, 7, 20, "", kWhiteInk), 7);
  EXPECT_EQ(none, Image(40, 30));

  Image img(80, 40);
  int end = Text(img, face, 10, 28, "HIL", kWhiteInk);
  EXPECT_EQ(end, 10 + Measure(face, "HIL"));
  // The same string drawn alone, without a shadow.
  Image plain(80, 40);
  face->CopyWithColor(grevel::render::GlyphColor::UniformPremultiplied({255, 255, 255, 255}))
      ->DrawString(plain, 10 * 64, 28 * 64, "HIL");
  auto inkOf = [](const Image& m) {
    Box b;
    for (int y = 0; y < m.height; ++y) {
      for (int x = 0; x < m.width; ++x) {
        if (m.At(x, y).a > 0) b.add(x, y);
      }
    }
    return b;
  };
  Box all = inkOf(img), text = inkOf(plain);
  ASSERT_GE(text.maxX, 0);
  EXPECT_EQ(all.maxX, text.maxX + 1);
  EXPECT_EQ(all.maxY, text.maxY + 1);
  EXPECT_EQ(all.minX, text.minX);
  EXPECT_EQ(all.minY, text.minY);
  // The baseline is y: the capitals' bottom row sits right above it.
  EXPECT_EQ(text.maxY, 27);
  // The shadow is black at 170 where it shows on its own, below the bottom-right corner.
  EXPECT_EQ(img.At(text.maxX + 1, text.maxY + 1).r, 0);
  EXPECT_GT(img.At(text.maxX + 1, text.maxY + 1).a, 0);
}

TEST(HudText, RightAndCentredPlacement) {
  auto face = Face(WeightMedium, 17);
  // A string of odd width, so that halving rounds.
  std::string s = "odd";
  for (const char* c : {"odd", "Wide", "Menu", "a", "ab", "abc", "Tab"}) {
    if (Measure(face, c) % 2 == 1) s = c;
  }
  const int w = Measure(face, s);
  ASSERT_EQ(w % 2, 1) << "no odd-width sample";
  Image a(120, 30), b(120, 30);
  EXPECT_EQ(TextCentre(a, face, 60, 20, s, kWhiteInk), 60 - w / 2 + w);
  Text(b, face, 60 - w / 2, 20, s, kWhiteInk);
  EXPECT_EQ(a, b);
  Image c(120, 30), d(120, 30);
  EXPECT_EQ(TextRight(c, face, 100, 20, s, kWhiteInk), 100);
  Text(d, face, 100 - w, 20, s, kWhiteInk);
  EXPECT_EQ(c, d);
}

TEST(HudText, OutlinedTextHasADarkRimAndNoShadowResult) {
  auto face = Face(WeightBold, 20);
  Image img(60, 30);
  img.Fill({255, 255, 255, 255});
  Outlined(img, face, 10, 24, "I", RGBA{255, 0, 0, 255});
  // Red in the stem, dark at the left of the stem.
  int stemX = -1;
  for (int x = 0; x < 60 && stemX < 0; ++x) {
    if (img.At(x, 18).g < 50 && img.At(x, 18).r > 200) stemX = x;
  }
  ASSERT_GT(stemX, 0);
  EXPECT_LT(img.At(stemX - 1, 18).r, 120);
}

TEST(HudText, FitCutsByCodePoint) {
  auto face = Face(WeightMedium, 16);
  const int ell = Measure(face, "\u2026");
  struct Case {
    std::string s;
    int maxW;
    std::string want;
  } cases[] = {
      {"Fits", 1000, "Fits"},
      {"", 0, ""},
      {"Abcdef", Measure(face, "A") + ell - 1, "A"},  // not even one letter and the ellipsis
      {"Abcdef", Measure(face, "A\u2026"), "A\u2026"},
      {"Abcdef", Measure(face, "Abc\u2026"), "Abc\u2026"},
      {"\u00e9t\u00e9s", Measure(face, "\u00e9\u2026"), "\u00e9\u2026"},  // never splits a character
      {"\u00e9t\u00e9s", 1, "\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fit(face, c.s, c.maxW), c.want) << c.s << " in " << c.maxW;
}

TEST(HudText, WrapSplitsOnSpacesOnly) {
  auto face = Face(WeightMedium, 16);
  const int both = Measure(face, "alpha beta");
  using Lines = std::vector<std::string>;
  struct Case {
    std::string s;
    int maxW;
    Lines want;
  } cases[] = {
      {"  alpha   beta ", both, {"alpha beta"}},
      {"  alpha   beta ", both - 1, {"alpha", "beta"}},
      {"", 100, {}},
      {"    ", 100, {}},
      {"tab\there", 1000, {"tab\there"}},                                // tabs stay inside words
      {"a enormouslylongword b", 30, {"a", "enormouslylongword", "b"}},  // a wide word stands alone
      {"one two three", 1000, {"one two three"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(face, c.s, c.maxW), c.want) << "'" << c.s << "' in " << c.maxW;
}

TEST(HudText, BlitCompositesWithAnOffset) {
  Image dst(10, 10);
  Blit(dst, nullptr, 0, 0);
  EXPECT_EQ(dst, Image(10, 10));
  Image src = Image::WithBounds(1, 1, 3, 3);
  src.Fill({0, 0, 200, 200});
  Blit(dst, &src, 4, 5);
  EXPECT_EQ(dst.At(5, 6), (grevel::render::Pixel{0, 0, 200, 200}));
  EXPECT_EQ(dst.At(6, 7), (grevel::render::Pixel{0, 0, 200, 200}));
  EXPECT_EQ(dst.At(4, 5).a, 0);
  EXPECT_EQ(dst.At(7, 8).a, 0);
}

TEST(HudText, ManyTasksMakeFacesAndDrawWithThem) {
  std::vector<std::thread> ts;
  std::vector<FontFace> got(6);
  for (int i = 0; i < 6; ++i) {
    ts.emplace_back([i, &got] {
      for (int k = 0; k < 5; ++k) {
        auto face = Face(static_cast<Weight>(k % 2), 12 + k);
        Image img(120, 30);
        Text(img, face, 2, 20, "Shared face", RGBA{static_cast<uint8_t>(40 * k), 200, 90, 255});
        Outlined(img, face, 2, 20, "x", kWhiteInk);
        Fit(face, "A longer line of text", 50);
      }
      got[static_cast<size_t>(i)] = Face(WeightBold, 31);
    });
  }
  for (auto& t : ts) t.join();
  for (const auto& f : got) EXPECT_EQ(f, got[0]);
}

}  // namespace
}  // namespace corv::hudart
