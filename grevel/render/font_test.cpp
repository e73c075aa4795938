#include "grevel/render/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"

namespace grevel::render {
namespace {

using std::chrono::nanoseconds;

// The game's HUD faces as the build copies them into the asset tree.
const std::string& HudFontData(const char* name) {
  static std::map<std::string, std::string> loaded;
  static std::mutex mu;
  std::scoped_lock lock(mu);
  auto& data = loaded[name];
  if (data.empty()) {
    std::ifstream in(std::string(CORV_FONT_ASSETS_DIR) + "/" + name, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  return data;
}

std::shared_ptr<Font> Make(std::string_view data, double size, Color c = {255, 255, 255, 255}) {
  FontGenerator g;
  g.RawFile = data;
  g.Size = size;
  g.Color = UniformColor(c);
  auto f = g.Generate();
  EXPECT_TRUE(f.ok()) << f.error().Message();
  return f.ok() ? *f : nullptr;
}

// The rows and columns that hold ink.
struct Ink {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  int count = 0;
};
Ink InkOf(const Image& img) {
  Ink k;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.At(x, y).a == 0) continue;
      ++k.count;
      k.minX = std::min(k.minX, x), k.maxX = std::max(k.maxX, x);
      k.minY = std::min(k.minY, y), k.maxY = std::max(k.maxY, y);
    }
  }
  return k;
}

// Every character the game's fixed texts use beyond ASCII.
const char32_t kGameCharacters[] = {U'…', U'—', U'–', U'·', U'×', U'‹', U'›',
                                    U'↑', U'↓', U'←', U'→', U'•', U'±'};

TEST(FontTest, FacesCoverTheGameCharacters) {
  struct Face {
    const char* name;
    std::string_view data;
  };
  Face faces[] = {{"default", DefaultFontData()},
                  {"hud-medium.ttf", HudFontData("hud-medium.ttf")},
                  {"hud-bold.ttf", HudFontData("hud-bold.ttf")}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.name);
    auto parsed = ParseTrueTypeView(f.data);
    ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
    for (char32_t r : kGameCharacters) EXPECT_NE((*parsed)->Index(r), 0u) << "U+" << std::hex << uint32_t(r);
    for (char32_t r = 0x20; r <= 0xFF; ++r) {
      if (r >= 0x7F && r < 0xA0) continue;  // control characters
      EXPECT_NE((*parsed)->Index(r), 0u) << "U+" << std::hex << uint32_t(r);
    }
  }
  // The HUD's two faces are two weights of one family.
  auto medium = *ParseTrueTypeView(HudFontData("hud-medium.ttf"));
  auto bold = *ParseTrueTypeView(HudFontData("hud-bold.ttf"));
  EXPECT_EQ(medium->FamilyName(), bold->FamilyName());
  EXPECT_EQ(medium->StyleName(), "Medium");
  EXPECT_EQ(bold->StyleName(), "Bold");
}

TEST(FontTest, GenerateChecksItsInputs) {
  struct Case {
    const char* name;
    FontGenerator gen;
    std::string want;  // the error's text, or a prefix of it when it ends in '*'
  };
  FontGenerator none;
  none.Color = UniformColor({255, 255, 255, 255});
  FontGenerator noColor;
  noColor.RawFile = DefaultFontData();
  FontGenerator garbage = none;
  garbage.RawFile = "not a font at all";
  FontGenerator missing = none;
  missing.File = "no/such/dir/font.ttf";
  Case cases[] = {
      {"no data", none, "invalid input: File"},
      {"no colour", noColor, "invalid input: Color"},
      {"not TrueType", garbage, "freetype: invalid TrueType data: *"},
      {"no file", missing, "*"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = c.gen.Generate();
    ASSERT_FALSE(f.ok());
    if (c.want.ends_with('*')) {
      EXPECT_TRUE(f.error().Message().starts_with(c.want.substr(0, c.want.size() - 1)))
          << f.error().Message();
    } else {
      EXPECT_EQ(f.error().Message(), c.want);
    }
  }
  EXPECT_TRUE(FontGenerator(missing).Generate().error().Is(fileutil::ErrNotExist()));
  // Generating names the shared cache when none was given, and leaves the sizes alone.
  FontGenerator g = DefaultFontGenerator;
  auto f = g.Generate();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(g.Cache, &SharedCache());
  EXPECT_EQ((*f)->Generator().Size, 0);
  EXPECT_EQ((*f)->Generator().DPI, 0);
}

TEST(FontTest, LoadsFilesThroughTheAssetTree) {
  static const std::string medium = HudFontData("hud-medium.ttf");
  const fileutil::EmbeddedFile files[] = {{"assets/fonts/hud-medium.ttf", medium}};
  fileutil::EmbeddedFS tree(files);
  const fileutil::FS* before = &fileutil::AssetFS();
  fileutil::SetAssetFS(&tree);
  auto cache = NewCache();
  FontGenerator g;
  g.Cache = cache.get();
  g.File = "assets/fonts/hud-medium.ttf";
  g.Color = UniformColor({255, 255, 255, 255});
  auto f = g.Generate();
  fileutil::SetAssetFS(before);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ((*f)->Parsed()->FamilyName(), "Lato");
  EXPECT_EQ((*f)->Parsed()->StyleName(), "Medium");
  EXPECT_GT((*f)->MeasureString("HUD"), 0);
}

TEST(FontTest, TextBaselineLiesOneFontSizeBelowItsPosition) {
  struct Case {
    double size;  // 0: the default size, 12
    double x, y;
    int baseline;
  };
  for (Case c : {Case{0, 10, 20, 32}, Case{18, 3, 5, 23}, Case{18.9, 3, 5.7, 23}}) {
    SCOPED_TRACE(c.size);
    std::shared_ptr<Font> font = c.size == 0 ? DefaultFont() : Make(DefaultFontData(), c.size);
    auto text = font->NewText("HHH", c.x, c.y);
    Image buff(80, 60);
    text->Draw(buff, 0, 0);
    Ink k = InkOf(buff);
    ASSERT_GT(k.count, 0);
    // A capital H stands on the baseline: its last row of ink is the row just above it.
    EXPECT_EQ(k.maxY, c.baseline - 1);
    EXPECT_GE(k.minX, static_cast<int>(c.x));
    EXPECT_LE(k.minX, static_cast<int>(c.x) + 3);
    intgeom::Point2 dims = text->GetDims();
    EXPECT_EQ(dims.Y(), c.size == 0 ? 12 : static_cast<int64_t>(std::lround(c.size)));
    EXPECT_EQ(dims.X(), (int64_t{font->MeasureString("HHH")} + 32) >> 6);
  }
  // The offset moves the text like its position does.
  auto text = DefaultFont()->NewText("H", 0, 0);
  Image a(40, 40), b(40, 40);
  text->Draw(a, 7, 9);
  text->SetPos(7, 9);
  text->Draw(b, 0, 0);
  EXPECT_EQ(a, b);
}

TEST(FontTest, KerningTightensPairsThatHaveIt) {
  for (std::string_view data : {DefaultFontData(), std::string_view(HudFontData("hud-medium.ttf"))}) {
    auto font = Make(data, 40);
    ASSERT_TRUE(font->Parsed()->HasKerning());
    Fixed a = font->MeasureString("A"), v = font->MeasureString("V");
    Fixed av = font->MeasureString("AV");
    EXPECT_LT(av, a + v);
    EXPECT_EQ(font->MeasureString("HH"), 2 * font->MeasureString("H"));
    // Drawing follows the same pen: "AV" ends where it measures.
    Image buff(200, 80);
    intgeom::Point2 end = font->DrawString(buff, 0, 40 * 64, "AV");
    EXPECT_EQ(end.X(), av);
  }
}

TEST(FontTest, FallbacksAndMissingCharacters) {
  auto hud = Make(HudFontData("hud-medium.ttf"), 24);
  auto bold = Make(HudFontData("hud-bold.ttf"), 24);
  auto deflt = Make(DefaultFontData(), 24);
  const std::string forall = "\u2200";                  // the default font has it, the HUD faces do not
  const std::string nobody = "\u0E01\uE000\U0010FFFD";  // no font here has these
  // Without fallbacks the missing character adds nothing and breaks no kerning pair.
  EXPECT_EQ(hud->MeasureString(forall), 0);
  EXPECT_EQ(hud->MeasureString(nobody), 0);
  EXPECT_EQ(hud->MeasureString("A" + nobody + "V"), hud->MeasureString("AV"));
  EXPECT_EQ(hud->MeasureString("x\xff"
                               "y"),
            hud->MeasureString("xy"));  // broken UTF-8 too
  Image buff(300, 60);
  hud->DrawString(buff, 0, 40 * 64, nobody + forall);
  EXPECT_EQ(InkOf(buff).count, 0);

  // With fallbacks, the first font that has the character draws it.
  hud->Fallbacks = {bold, deflt};
  EXPECT_EQ(hud->MeasureString(forall), deflt->MeasureString(forall));
  EXPECT_EQ(hud->MeasureString("x" + forall), hud->MeasureString("x") + deflt->MeasureString(forall));
  EXPECT_EQ(hud->MeasureString(nobody), 0);
  Image withFallback(300, 60), direct(300, 60);
  hud->DrawString(withFallback, 0, 40 * 64, nobody + forall);
  deflt->DrawString(direct, 0, 40 * 64, forall);
  EXPECT_GT(InkOf(withFallback).count, 0);
  EXPECT_EQ(withFallback, direct);
  // Copies keep the fallbacks.
  EXPECT_EQ(hud->Copy()->Fallbacks, hud->Fallbacks);
}

TEST(FontTest, CopiesAndColours) {
  auto font = Make(DefaultFontData(), 20, {255, 0, 0, 255});
  auto copy = font->Copy();
  EXPECT_NE(copy, font);
  font->Unsafe = true;
  EXPECT_EQ(font->Copy(), font);
  // Glyph ink takes the colour, premultiplied; full coverage gives the colour itself.
  Image buff(60, 40);
  copy->DrawString(buff, 2 * 64, 30 * 64, "I");
  bool solid = false;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      Pixel p = buff.At(x, y);
      EXPECT_EQ(p.g, 0);
      EXPECT_EQ(p.r, p.a);
      solid = solid || p == Pixel{255, 0, 0, 255};
    }
  }
  EXPECT_TRUE(solid);
  // A half-transparent colour blends over what is there.
  auto half = Make(DefaultFontData(), 20, {0, 0, 255, 128});
  Image green(60, 40);
  green.Fill(Pixel{0, 255, 0, 255});
  half->DrawString(green, 2 * 64, 30 * 64, "I");
  EXPECT_TRUE(std::any_of(green.pix.begin(), green.pix.end(), [](uint8_t b) { return b == 128; }));
}

TEST(FontTest, ACopyWithAnotherColourSharesTheFaceAndDrawsInItsOwnColour) {
  auto red = Make(DefaultFontData(), 20, {255, 0, 0, 255});
  Image first(60, 40);
  red->DrawString(first, 2 * 64, 30 * 64, "Ag");
  auto blue = red->CopyWithColor(GlyphColor::UniformPremultiplied(Pixel{0, 0, 100, 200}));
  auto blueCopy = blue->Copy();  // copies keep the recolouring
  for (const auto& f : {blue, blueCopy}) {
    EXPECT_EQ(f->MeasureString("Ag"), red->MeasureString("Ag"));
    Image img(60, 40);
    f->DrawString(img, 2 * 64, 30 * 64, "Ag");
    // The same coverage as the red original, in the new colour.
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) {
        Pixel o = first.At(x, y), p = img.At(x, y);
        ASSERT_EQ(p.a == 0, o.a == 0) << x << "," << y;
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.g, 0);
        if (o.a == 255) {
          EXPECT_EQ(p, (Pixel{0, 0, 100, 200}));
        }
      }
    }
  }
  // The original still draws red.
  Image again(60, 40);
  red->DrawString(again, 2 * 64, 30 * 64, "Ag");
  EXPECT_EQ(again, first);
}

TEST(FontTest, TextsShowTheirSource) {
  auto font = DefaultFont();
  auto text = font->NewText("gold", 0, 0);
  EXPECT_EQ(text->StringLiteral(), "gold");
  EXPECT_NE(text->GetFont(), font);  // every text draws with a copy of its own
  text->SetString("iron");
  EXPECT_EQ(text->StringLiteral(), "iron");
  std::atomic<int64_t> n{-42};
  auto number = font->NewIntText(&n, 0, 0);
  EXPECT_EQ(number->StringLiteral(), "-42");
  n = 1250;
  EXPECT_EQ(number->StringLiteral(), "1250");
  EXPECT_EQ(number->GetDims().X(), (int64_t{font->MeasureString("1250")} + 32) >> 6);
  text->SetFont(font);
  EXPECT_EQ(text->GetFont(), font);
}

// A clock that moves only when told.
struct FakeClock {
  std::shared_ptr<timing::TimePoint> now = std::make_shared<timing::TimePoint>();
  timing::Clock Fn() const {
    return [now = now] { return *now; };
  }
};

TEST(DrawFPSTest, ReadingsAtASteadyRate) {
  // Frames a draw ticker at 60 per second delivers.
  const nanoseconds period = timing::FPSToFrameDelay(60);
  struct Case {
    double smoothing;            // as passed: 0 means 0.25
    std::vector<int64_t> first;  // shown after each of the first frames
    int64_t settled;             // shown after 1,000 frames
  };
  Case cases[] = {
      {0, {15, 26, 34, 41, 45, 49}, 60},
      {0.25, {15, 26, 34, 41, 45, 49}, 60},
      {0.03, {1, 3, 5, 6, 8, 10}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smoothing);
    FakeClock clock;
    auto fps = NewDrawFPS(c.smoothing, nullptr, 0, 0, clock.Fn());
    EXPECT_EQ(fps->Smoothing, c.smoothing == 0 ? 0.25 : c.smoothing);
    Image buff(100, 30);
    std::vector<int64_t> shown;
    for (int i = 0; i < 1000; ++i) {
      *clock.now += period;
      fps->Draw(buff, 0, 0);
      if (shown.size() < c.first.size()) shown.push_back(fps->Shown());
    }
    EXPECT_EQ(shown, c.first);
    EXPECT_EQ(fps->Shown(), c.settled);
    EXPECT_EQ(fps->StringLiteral(), std::to_string(c.settled));
  }
  // Two draws at one instant count as the ceiling rate instead of dividing by zero.
  FakeClock clock;
  auto fps = NewDrawFPS(1, nullptr, 0, 0, clock.Fn());
  Image buff(100, 30);
  fps->Draw(buff, 0, 0);
  EXPECT_EQ(fps->Shown(), 1200);
  *clock.now += std::chrono::milliseconds(20);
  fps->Draw(buff, 0, 0);
  EXPECT_EQ(fps->Shown(), 50);
  EXPECT_GT(InkOf(buff).count, 0);
}

TEST(FontTest, CopiesDrawAndMeasureFromManyThreads) {
  auto font = Make(DefaultFontData(), 18);
  const std::string s = "Energy 1250 · Biomass 300 — Ωmega ±5 ↑ naïve";
  Image want(400, 40);
  font->Copy()->DrawString(want, 0, 24 * 64, s);
  Fixed wantWidth = font->MeasureString(s);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      auto mine = font->Copy();
      for (int i = 0; i < 20; ++i) {
        Image got(400, 40);
        mine->DrawString(got, 0, 24 * 64, s);
        if (!(got == want) || font->MeasureString(s) != wantWidth) bad.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(FontTest, SizesFromOneParsedFontShareItAndDrawAsTheirOwnParse) {
  const std::string& data = HudFontData("hud-bold.ttf");
  auto parsed = ParseTrueTypeView(data);
  ASSERT_TRUE(parsed.ok());
  FontGenerator g;
  g.RawFile = data;
  g.Hinting = Hinting::Full;
  g.Color = UniformColor({240, 220, 120, 255});
  const std::string s = "Hatchery 1250 / AV \u2026";
  for (double size : {9.0, 14.3, 18.0, 31.5}) {
    SCOPED_TRACE(size);
    g.Size = size;
    auto shared = g.GenerateFrom(*parsed);
    auto own = g.Generate();
    ASSERT_TRUE(shared.ok() && own.ok());
    EXPECT_EQ((*shared)->Parsed(), *parsed);
    EXPECT_NE((*own)->Parsed(), *parsed);
    // The same face options over the same bytes: the same pixels, advances and metrics.
    Image a(260, 50), b(260, 50);
    (*shared)->DrawString(a, 3 * 64, 36 * 64, s);
    (*own)->DrawString(b, 3 * 64, 36 * 64, s);
    EXPECT_GT(InkOf(a).count, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ((*shared)->MeasureString(s), (*own)->MeasureString(s));
    EXPECT_EQ((*shared)->Metrics().Ascent, (*own)->Metrics().Ascent);
    EXPECT_EQ((*shared)->Bounds(), (*own)->Bounds());
  }
  FontGenerator noColor;
  EXPECT_EQ(noColor.GenerateFrom(*parsed).error().Message(), "invalid input: Color");
  EXPECT_EQ(g.GenerateFrom(nullptr).error().Message(), "invalid input: File");
}

TEST(FontTest, SizesOfOneParsedFontAreMadeDrawnAndDroppedOnManyThreads) {
  // Every size has a face of its own in the parsed font's one library: the faces are made and
  // freed under the library's lock, and draw at the same time without one.
  auto parsed = ParseTrueTypeView(HudFontData("hud-medium.ttf"));
  ASSERT_TRUE(parsed.ok());
  auto make = [&](double size) {
    FontGenerator g;
    g.Size = size;
    g.Hinting = Hinting::Full;
    g.Color = UniformColor({255, 255, 255, 255});
    auto f = g.GenerateFrom(*parsed);
    return f.ok() ? *f : nullptr;
  };
  const std::string s = "Energy 1250 \u00b7 Biomass 300 \u2014 naïve";
  constexpr int kSizes = 6;
  std::vector<Image> want;
  for (int k = 0; k < kSizes; ++k) {
    Image img(420, 60);
    make(10 + 3.5 * k)->DrawString(img, 0, 40 * 64, s);
    want.push_back(std::move(img));
  }
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const int k = (t + i) % kSizes;
        auto font = make(10 + 3.5 * k);  // a fresh face each time, dropped at the end of the turn
        Image got(420, 60);
        if (font == nullptr) {
          bad.fetch_add(1);
          continue;
        }
        font->DrawString(got, 0, 40 * 64, s);
        if (!(got == want[static_cast<size_t>(k)])) bad.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace grevel::render
