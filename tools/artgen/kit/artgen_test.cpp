// Reads back every file the art generator wrote into the build, through the game's own PNG
// decoder, and checks what the loaders and the renderers rely on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "grevel/render/decode.h"
#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/ui/icons.h"
#include "tools/artgen/kit/generate.h"

namespace corv::artgen {
namespace {

namespace fs = std::filesystem;
using grevel::render::DecodedImage;

// CORV_ART_DIR is fixed when the test is compiled, so the test binary checks the art of the build
// it was made with, whatever folder it is started from.
const fs::path kDir = fs::path(CORV_ART_DIR) / "assets";

// A function that returns a value cannot use ASSERT, so failures are recorded with EXPECT and the
// caller gets a default image. Callers therefore compare the size before they index pixels.
DecodedImage readPNG(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << p;
  auto r = grevel::render::DecodePNG(in);
  EXPECT_TRUE(r.ok()) << p;
  return r.ok() ? *r : DecodedImage{};
}

// Parsing runs with exceptions off: malformed text gives a discarded value instead of a throw.
// Callers must test is_object() first, because value() throws on anything that is not an object.
nlohmann::json readJSON(const fs::path& p) {
  std::ifstream in(p);
  EXPECT_TRUE(in.good()) << p;
  return nlohmann::json::parse(in, nullptr, false);
}

// Points at the four RGBA bytes of a pixel, so [3] is alpha. There is no bounds check; the caller
// keeps x and y inside the picture.
const uint8_t* px(const DecodedImage& d, int x, int y) {
  return &d.rgba[(static_cast<size_t>(y) * d.width + x) * 4];
}

// Both corners are inclusive, so a width is x1 - x0 + 1. The box starts inverted: the first min
// and max then set it, and a box that met no pixel stays empty.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
};
// Bounds of the pixels whose alpha reaches the threshold inside one cell. (cx, cy) is the cell's
// corner in the sheet, while the returned box is relative to that corner.
Box opaque(const DecodedImage& d, int cx, int cy, int w, int h, int threshold) {
  Box b;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (px(d, cx + x, cy + y)[3] >= threshold) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  return b;
}

// The idle silhouette of facing 1, cut to its opaque box and scaled to 64 × 64.
std::vector<bool> silhouette(const DecodedImage& d, int C) {
  // Rows are facings and columns are frames, so facing 1 at idle is the cell that begins at (0,
  // C).
  Box b = opaque(d, 1 * 0, 1 * C, C, C, 64);
  std::vector<bool> s(64 * 64);
  if (b.empty()) return s;
  // The longer edge becomes the sampling square and the shorter one is centred in it, which keeps
  // the proportions. A 40 × 20 box gives side 40, and oy starts 10 pixels above the box.
  int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1, side = std::max(w, h);
  int ox = b.x0 - (side - w) / 2, oy = b.y0 - (side - h) / 2;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Nearest sampling in whole numbers: with side 96, x = 63 reads 94 pixels from ox. The
      // square can reach past the cell, and such samples count as empty rather than reading a
      // neighbouring cell.
      int sx = ox + x * side / 64, sy = oy + y * side / 64;
      s[y * 64 + x] = sx >= 0 && sy >= 0 && sx < C && sy < C && px(d, sx, C + sy)[3] >= 64;
    }
  }
  return s;
}

// The first loop checks each type alone and stores its silhouette; the pair comparison follows
// once they are all there. A failing ASSERT ends the whole test, so the types after it and the
// comparison are then not run.
TEST(ArtgenUnitSheets, EveryUnitTypeHasSheetsTheLoaderAccepts) {
  std::vector<std::vector<bool>> sil(unit::NumUnitTypes);
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<unit::UnitType>(i);
    const std::string stem(ui::UnitIconStems()[i]);
    SCOPED_TRACE(stem);
    const fs::path base = kDir / "sprites/units" / stem;
    auto j = readJSON(base.string() + ".json");
    ASSERT_TRUE(j.is_object());
    // The fallbacks for the numbers are chosen to fail: a missing cell reads as 0 and a missing
    // ground point as -1, so an absent key is caught like a wrong one.
    const int C = j.value("cell", 0);
    ASSERT_GT(C, 0);
    EXPECT_EQ(j.value("cols", 0), 7);
    EXPECT_EQ(j.value("rows", 0), 8);
    EXPECT_EQ(j.value("scale", 0.0), 1.0);
    const double gx = j.value("groundX", -1.0), gy = j.value("groundY", -1.0);
    EXPECT_TRUE(gx > 0 && gx < C && gy > 0 && gy < C) << gx << "," << gy;
    const auto st = unit::StatsFor(t);
    EXPECT_EQ(j.value("flying", false), st.Flying);
    if (st.Flying) {
      EXPECT_GE(j.value("lift", 0.0), 18);
      EXPECT_LE(j.value("lift", 0.0), 34);
    }
    auto body = readPNG(base.string() + ".png");
    auto team = readPNG(base.string() + "_team.png");
    auto glow = readPNG(base.string() + "_glow.png");
    ASSERT_EQ(body.width, 7 * C);
    ASSERT_EQ(body.height, 8 * C);
    ASSERT_EQ(team.width, body.width);
    ASSERT_EQ(team.height, body.height);
    EXPECT_EQ(glow.width % 7, 0);
    EXPECT_GT(glow.width, 0);
    bool opaqueTeam = true;
    // The mask amount sits in the colour channels, so alpha carries nothing and has to be 255
    // throughout. Folding into one flag gives a single failure instead of one per pixel.
    for (size_t k = 3; k < team.rgba.size(); k += 4) opaqueTeam = opaqueTeam && team.rgba[k] == 255;
    EXPECT_TRUE(opaqueTeam);

    // the idle body at facing 1 is the drawn width, within 12 %
    Box b = opaque(body, 0, C, C, C, 64);
    ASSERT_FALSE(b.empty());
    const double dw = unit::DrawnWidth(st.Width);
    EXPECT_NEAR(b.x1 - b.x0 + 1, dw, 0.12 * dw) << stem;

    // every cell holds something the icon cutter keeps; the team mask is 10-40 % of the body
    long bodyPx = 0, teamPx = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 7; ++c) {
        EXPECT_FALSE(opaque(body, c * C, r * C, C, C, 24).empty()) << "cell " << c << "," << r;
      }
    }
    for (int y = 0; y < body.height; ++y) {
      for (int x = 0; x < body.width; ++x) {
        if (px(body, x, y)[3] < 64) continue;
        ++bodyPx;
        // A pixel counts as team paint when the mask is at least half strength, and only where the
        // body itself is solid enough to have been counted.
        if (px(team, x, y)[0] >= 128) ++teamPx;
      }
    }
    // The floor of 1 keeps the division valid for a sheet without solid pixels; the share is then
    // 0 and fails the lower limit.
    double share = static_cast<double>(teamPx) / std::max(1L, bodyPx);
    EXPECT_GE(share, 0.10) << stem;
    EXPECT_LE(share, 0.40) << stem;

    // walk frames differ from idle; facings 3-5 are not mirrors of 1, 0 and 7
    auto cellDiff = [&](int c0, int r0, int c1, int r1, bool mirror) {
      long diff = 0;
      for (int y = 0; y < C; ++y) {
        for (int x = 0; x < C; ++x) {
          const uint8_t* a = px(body, c0 * C + x, r0 * C + y);
          const uint8_t* q = px(body, c1 * C + (mirror ? C - 1 - x : x), r1 * C + y);
          // Counts colour channels, not pixels, so one pixel can add up to 4. Differences of 8 or
          // less are ignored as too small to matter.
          for (int k = 0; k < 4; ++k) diff += std::abs(a[k] - q[k]) > 8;
        }
      }
      return diff;
    };
    for (int w = 1; w <= 4; ++w) EXPECT_GT(cellDiff(0, 1, w, 1, false), 0) << stem << " walk " << w;
    // Facings are 45° apart, so flipping 135° left to right gives 45°, 180° gives 0° and 225°
    // gives 315°. More than C differing channels are required, so that a few stray edge pixels do
    // not pass for a separately drawn facing.
    EXPECT_GT(cellDiff(0, 3, 0, 1, true), C);
    EXPECT_GT(cellDiff(0, 4, 0, 0, true), C);
    EXPECT_GT(cellDiff(0, 5, 0, 7, true), C);
    sil[i] = silhouette(body, C);
  }

  // within a faction no two silhouettes overlap by more than 80 %
  for (int a = 0; a < unit::NumUnitTypes; ++a) {
    for (int b = a + 1; b < unit::NumUnitTypes; ++b) {
      if (unit::RaceFor(static_cast<unit::UnitType>(a)) != unit::RaceFor(static_cast<unit::UnitType>(b)))
        continue;
      int inter = 0, uni = 0;
      for (size_t k = 0; k < sil[a].size(); ++k) {
        inter += sil[a][k] && sil[b][k];
        uni += sil[a][k] || sil[b][k];
      }
      // Shared pixels over the pixels either one covers: 1500 shared out of 2000 is 0.75 and
      // passes, 1600 is 0.8 and fails. The floor of 1 covers two blank silhouettes.
      EXPECT_LT(static_cast<double>(inter) / std::max(1, uni), 0.8)
          << ui::UnitIconStems()[a] << " and " << ui::UnitIconStems()[b];
    }
  }
}

TEST(ArtgenStrips, BuildingsAndNodesFollowTheStripFormat) {
  struct Case {
    fs::path base;
    int footW, footH;  // world pixels; 0 for nodes
  };
  std::vector<Case> cases;
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    auto st = building::StatsFor(static_cast<building::BuildingType>(i));
    cases.push_back(
        {kDir / "sprites/buildings" / std::string(ui::BuildingIconStems()[i]), st.Width, st.Height});
  }
  cases.push_back({kDir / "sprites/resources/energy_node", 0, 0});
  cases.push_back({kDir / "sprites/resources/biomass_node", 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.string());
    auto j = readJSON(c.base.string() + ".json");
    ASSERT_TRUE(j.is_object());
    const int n = j.value("frames", 0), fw = j.value("frameW", 0), fh = j.value("frameH", 0);
    EXPECT_TRUE(n == 1 || n == 4) << n;
    EXPECT_EQ(j.value("scale", 0.0), 0.5);
    auto strip = readPNG(c.base.string() + ".png");
    auto glow = readPNG(c.base.string() + "_glow.png");
    ASSERT_EQ(strip.width, n * fw);
    ASSERT_EQ(strip.height, fh);
    EXPECT_GT(glow.width / n, 0);
    const double gx = j.value("groundX", -1.0), gy = j.value("groundY", -1.0);
    EXPECT_TRUE(gx > 0 && gx < fw && gy > 0 && gy < fh);
    // Nodes have no footprint to cover, so just their frame size is checked: 96 to 176 wide and 88
    // to 168 high.
    if (c.footW == 0) {
      EXPECT_NEAR(fw, 136, 40);
      EXPECT_NEAR(fh, 128, 40);
      continue;
    }
    // every frame covers the footprint (twice the world size in the strip) around the ground point
    for (int f = 0; f < n; ++f) {
      int in = 0, all = 0;
      // The strip is drawn at twice the world size, so the full world size is the half-extent
      // here: a footprint 100 wide spans gx - 100 to gx + 100. Pixels outside the frame count in
      // the total but not as covered, so a clipped frame loses share.
      for (int y = static_cast<int>(gy - c.footH); y < static_cast<int>(gy + c.footH); ++y) {
        for (int x = static_cast<int>(gx - c.footW); x < static_cast<int>(gx + c.footW); ++x) {
          ++all;
          in += x >= 0 && y >= 0 && x < fw && y < fh && px(strip, f * fw + x, y)[3] >= 24;
        }
      }
      EXPECT_GE(static_cast<double>(in) / all, 0.95) << "frame " << f;
    }
  }
}

TEST(ArtgenImages, FallbackPicturesIconsAndKeyArtHaveTheirSizes) {
  struct Case {
    std::string path;
    int w, h;
  };
  std::vector<Case> cases = {{"images/resources/energy_node.png", 60, 60},
                             {"images/resources/biomass_node.png", 60, 60},
                             {"images/hud/button_build.png", 128, 128},
                             {"images/hud/button_attack.png", 128, 128},
                             {"images/hud/button_move.png", 128, 128},
                             {"images/concept/corvalinth-key-art-v1.png", 1920, 1080},
                             {"images/icon.png", 256, 256}};
  for (auto s : ui::UnitIconStems()) cases.push_back({"images/units/" + std::string(s) + ".png", 128, 128});
  for (auto s : ui::BuildingIconStems())
    cases.push_back({"images/buildings/" + std::string(s) + ".png", 128, 128});
  for (const Case& c : cases) {
    auto d = readPNG(kDir / c.path);
    EXPECT_EQ(d.width, c.w) << c.path;
    EXPECT_EQ(d.height, c.h) << c.path;
    EXPECT_FALSE(opaque(d, 0, 0, d.width, d.height, 24).empty()) << c.path;
  }
  // the engine batch-loads assets/images and would cut a name like "a64x64.png" into a sheet
  const std::regex file("^[^\\d]*(\\d+)x(\\d+)\\..*$"), folder("^[^\\d]*(\\d+)x(\\d+)$");
  // Paths are matched relative to the assets folder, and the pattern wants the first digits of the
  // path to be the size. "images/a64x64.png" matches and fails, while "images/b2_64x64.png" does
  // not match, because the 2 comes first.
  for (const auto& e : fs::recursive_directory_iterator(kDir / "images")) {
    std::string rel = fs::relative(e.path(), kDir).generic_string();
    EXPECT_FALSE(std::regex_match(rel, e.is_directory() ? folder : file)) << rel;
  }
}

// The generator paints on several threads with the engine's art caches compiled into it. One
// thread makes each cache; another, told only by a relaxed flag (no ordering of its own), then
// asks it for more. The caches' own guards and locks must order the two, also as the thread
// sanitizer sees them, which needs this code instrumented like the rest of the program.
TEST(ArtgenCaches, AThreadAsksForCellsPlatesAndGlyphsAnotherThreadMade) {
  const auto theme = hudart::ThemeFor(unit::Race::Vavuzoviv);
  std::atomic<bool> made{false};
  std::shared_ptr<const hudart::Image> cell, plate, glyph;
  std::thread first([&] {
    cell = hudart::Cell(24, hudart::CellNormal, theme);
    plate = hudart::Plate(40, 20, hudart::CellNormal, theme);
    glyph = hudart::GlyphImage(hudart::GlyphWrench, 16, theme.Glyph);
    made.store(true, std::memory_order_relaxed);
  });
  while (!made.load(std::memory_order_relaxed)) std::this_thread::yield();
  // The other state or glyph makes these new requests to caches the first thread has just used,
  // rather than repeats of its own.
  auto cell2 = hudart::Cell(24, hudart::CellHover, theme);
  auto plate2 = hudart::Plate(40, 20, hudart::CellHover, theme);
  auto glyph2 = hudart::GlyphImage(hudart::GlyphSword, 16, theme.Glyph);
  // The join also orders the first thread's writes to cell, plate and glyph before they are read
  // below; the relaxed flag gives no such order.
  first.join();
  // These compare pointers, not pixels: the same arguments have to hand back the very image made
  // on the other thread.
  EXPECT_EQ(hudart::Cell(24, hudart::CellNormal, theme), cell);
  EXPECT_EQ(hudart::Plate(40, 20, hudart::CellNormal, theme), plate);
  EXPECT_EQ(hudart::GlyphImage(hudart::GlyphWrench, 16, theme.Glyph), glyph);
  EXPECT_NE(cell2, cell);
  EXPECT_NE(plate2, plate);
  EXPECT_NE(glyph2, glyph);
}

}  // namespace
}  // namespace corv::artgen
