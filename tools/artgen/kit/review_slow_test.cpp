// Review sheets of the generated art, written beside it in the build folder (generated/art/
// review/) to be looked at as a player would, and the check that a second run of the generator
// writes the same bytes as the build's run.
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/png_write.h"
#include "grevel/render/decode.h"
#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/terrainart/field.h"
#include "internal/engine/ui/icons.h"
#include "tools/artgen/kit/generate.h"

namespace corv::artgen {
namespace {

namespace fs = std::filesystem;

// The art folder comes from the build as a macro. The two paths below are built from this one at
// start-up, so it has to stay defined first.
const fs::path kDir = fs::path(CORV_ART_DIR);
const fs::path kAssets = kDir / "assets";
const fs::path kReview = kDir / "review";

// A file that can't be decoded records a test failure but doesn't stop the test: the caller gets a
// Picture with nothing filled in and carries on.
Picture load(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  auto r = grevel::render::DecodePNG(in);
  EXPECT_TRUE(r.ok()) << p;
  Picture out;
  if (!r.ok()) return out;
  out.w = r->width;
  out.h = r->height;
  out.px = r->rgba;
  return out;
}

// Source pixels beyond the right or bottom edge are skipped, leaving those output pixels as the
// Picture constructor made them. Only those two edges are tested, so x0 and y0 must not be
// negative.
Picture crop(const Picture& p, int x0, int y0, int w, int h) {
  Picture o(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x0 + x < p.w && y0 + y < p.h) std::copy_n(p.at(x0 + x, y0 + y), 4, o.at(x, y));
    }
  }
  return o;
}

// An area-averaged, alpha-weighted resize.
Picture resize(const Picture& p, int w, int h) {
  Picture o(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Integer bounds make neighbouring boxes meet without gap or overlap: 5 columns shrunk to 2
      // give 0-1 and 2-4. The max keeps a box at least one pixel wide when enlarging, so n is
      // never zero below.
      int sx0 = x * p.w / w, sx1 = std::max(sx0 + 1, (x + 1) * p.w / w);
      int sy0 = y * p.h / h, sy1 = std::max(sy0 + 1, (y + 1) * p.h / h);
      double acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx, ++n) {
          const uint8_t* s = p.at(sx, sy);
          // Weighting by alpha keeps the hidden colour of transparent pixels out of the edges. An
          // opaque 200 averaged with a fully transparent 0 stays 200, with alpha 127.
          for (int c = 0; c < 3; ++c) acc[c] += s[c] * s[3];
          acc[3] += s[3];
        }
      }
      uint8_t* d = o.at(x, y);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(acc[3] > 0 ? acc[c] / acc[3] : 0);
      d[3] = static_cast<uint8_t>(acc[3] / n);
    }
  }
  return o;
}

// Blends straight-alpha src onto dst with its top left corner at (ox, oy), clipping whatever falls
// outside, so negative offsets are allowed. The destination's own alpha does not enter the colour
// mix.
void over(Picture& dst, const Picture& src, int ox, int oy) {
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      int dx = ox + x, dy = oy + y;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      const uint8_t* s = src.at(x, y);
      uint8_t* d = dst.at(dx, dy);
      const double a = s[3] / 255.0;
      // The added 0.5 rounds to nearest: 200 at alpha 128 over 100 gives 150.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] * a + d[c] * (1 - a) + 0.5);
      d[3] = std::max(d[3], s[3]);
    }
  }
}

// Rows are found through the field's stride, which counts bytes and need not equal w * 4.
Picture ground(int w, int h) {
  auto img = terrainart::Field(w, h, 7);
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      std::copy_n(img.pix.data() + static_cast<size_t>(y) * img.stride + x * 4, 4, p.at(x, y));
  }
  return p;
}

// The ASSERT needs a void function and returns only from here, so a failed write marks the test
// failed while the caller goes on to its next sheet.
void save(const std::string& name, const Picture& p) {
  fs::create_directories(kReview);
  ASSERT_TRUE(base::WritePNG((kReview / name).string(), p.w, p.h, p.px.data()).ok()) << name;
}

// Makes the one-byte-per-pixel mask that TeamPaint takes, from the first of each pixel's four
// bytes.
std::vector<uint8_t> redOf(const Picture& p) {
  std::vector<uint8_t> m(static_cast<size_t>(p.w) * p.h);
  for (size_t i = 0; i < m.size(); ++i) m[i] = p.px[i * 4];
  return m;
}

// Red, green and blue of each team; in the faction sheets the index is also the row.
constexpr uint8_t kTeams[4][3] = {{45, 105, 255}, {255, 132, 30}, {235, 64, 200}, {236, 236, 228}};

// Draws one sheet per race, with a column for each unit type and a row for each team colour.
TEST(ArtgenReview, FactionsInTeamColoursOnTheTissue) {
  for (int race = 0; race < 3; ++race) {
    auto types = unit::TypesForRace(static_cast<unit::Race>(race));
    const int step = 300;
    Picture sheet = ground(step * static_cast<int>(types.size()), step * 4);
    for (size_t i = 0; i < types.size(); ++i) {
      // The stems are indexed by the unit type's numeric value, so their order must follow the
      // enum.
      const std::string stem(ui::UnitIconStems()[static_cast<int>(types[i])]);
      auto j = nlohmann::json::parse(std::ifstream(kAssets / "sprites/units" / (stem + ".json")));
      const int C = j["cell"];
      Picture body = load(kAssets / "sprites/units" / (stem + ".png"));
      Picture team = load(kAssets / "sprites/units" / (stem + "_team.png"));
      for (int t = 0; t < 4; ++t) {
        // Body and mask are cut with the same rectangle, the first cell of the second row, so the
        // mask lines up with the pixels it tints.
        Picture cell = crop(body, 0, C, C, C);
        TeamPaint(cell, redOf(crop(team, 0, C, C, C)), kTeams[t][0], kTeams[t][1], kTeams[t][2]);
        // Centres the cell in its 300-pixel square; a cell of 256 would get a margin of 22.
        over(sheet, cell, static_cast<int>(i) * step + (step - C) / 2, t * step + (step - C) / 2);
      }
    }
    save("faction_" + std::to_string(race) + ".png", sheet);
  }
}

TEST(ArtgenReview, OneUnitsFramesBuildingsNodesAndIcons) {
  {
    Picture body = load(kAssets / "sprites/units/fangboi.png");
    Picture team = load(kAssets / "sprites/units/fangboi_team.png");
    TeamPaint(body, redOf(team), kTeams[1][0], kTeams[1][1], kTeams[1][2]);
    Picture sheet = ground(body.w, body.h);
    over(sheet, body, 0, 0);
    save("fangboi_frames.png", sheet);
  }
  {
    std::vector<std::string> strips;
    for (auto s : ui::BuildingIconStems()) strips.push_back("buildings/" + std::string(s));
    strips.push_back("resources/energy_node");
    strips.push_back("resources/biomass_node");
    const int step = 240, cols = 7;
    // Rounds the row count up so a partly filled last row still fits: 15 strips in 7 columns need
    // 3 rows.
    Picture sheet = ground(step * cols, step * static_cast<int>((strips.size() + cols - 1) / cols));
    for (size_t i = 0; i < strips.size(); ++i) {
      auto j = nlohmann::json::parse(std::ifstream(kAssets / "sprites" / (strips[i] + ".json")));
      Picture strip = load(kAssets / "sprites" / (strips[i] + ".png"));
      // Only the strip's first frame is shown, at half size; the JSON beside the picture gives the
      // frame's dimensions.
      Picture f = resize(crop(strip, 0, 0, j["frameW"], j["frameH"]), static_cast<int>(j["frameW"]) / 2,
                         static_cast<int>(j["frameH"]) / 2);
      over(sheet, f, static_cast<int>(i % cols) * step + (step - f.w) / 2,
           static_cast<int>(i / cols) * step + (step - f.h) / 2);
    }
    save("buildings_and_nodes.png", sheet);
  }
  {
    std::vector<std::string> icons;
    for (auto s : ui::UnitIconStems()) icons.push_back("units/" + std::string(s) + ".png");
    for (auto s : ui::BuildingIconStems()) icons.push_back("buildings/" + std::string(s) + ".png");
    icons.insert(icons.end(), {"resources/energy_node.png", "resources/biomass_node.png",
                               "hud/button_build.png", "hud/button_attack.png", "hud/button_move.png"});
    const int step = 136, cols = 12;
    Picture sheet(step * cols, step * static_cast<int>((icons.size() + cols - 1) / cols));
    for (auto& b : sheet.px) b = 40;
    for (size_t i = 0; i < icons.size(); ++i) {
      Picture p = load(kAssets / "images" / icons[i]);
      // Column is the remainder and row the quotient: icon 13 lands in column 1 of row 1.
      over(sheet, p, static_cast<int>(i % cols) * step + (step - p.w) / 2,
           static_cast<int>(i / cols) * step + (step - p.h) / 2);
    }
    save("icons_and_buttons.png", sheet);
  }
  {
    Picture icon = load(kAssets / "images/icon.png");
    // The width is the three sizes plus four 10-pixel gaps, 152 in all, and the height is 64 plus
    // 5 above and below. Changing the size list below means changing this too.
    Picture sheet(16 + 32 + 64 + 40, 74);
    for (auto& b : sheet.px) b = 60;
    int x = 10;
    for (int s : {16, 32, 64}) {
      over(sheet, resize(icon, s, s), x, 5);
      x += s + 10;
    }
    save("window_icon_sizes.png", sheet);
  }
}

TEST(ArtgenReview, ASecondRunWritesTheSameBytes) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path again = fs::temp_directory_path() / ("artgen-again-" + std::to_string(::getpid()));
  // Ids get reused, so leftovers of an earlier run are cleared first; otherwise they would be
  // counted and compared.
  fs::remove_all(again);
  ASSERT_TRUE(Generate(again.string(), 2).ok());
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(again / "assets")) {
    if (!e.is_regular_file()) continue;
    ++files;
    // The relative path still starts with assets/, so it names the same file under the build's
    // folder.
    const fs::path rel = fs::relative(e.path(), again);
    std::ifstream a(e.path(), std::ios::binary), b(kDir / rel, std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    // Comparing inside EXPECT_TRUE prints just the path on a mismatch, where EXPECT_EQ would dump
    // both files' bytes.
    EXPECT_TRUE(x == y) << rel;
  }
  // Keeps the test from passing when the generator wrote few files or none and the loop had little
  // to compare.
  EXPECT_GT(files, 200u);
  fs::remove_all(again);
}

}  // namespace
}  // namespace corv::artgen
