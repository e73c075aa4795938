// Review pictures of the minimap, written into the build folder (review/hud_minimap_<size>.png):
// every built-in map with its starting bases at 208 and 270 pixels, made as the HUD makes it (the
// map thumbnail at the square's size, resampled to the fitted rectangle, tinted with seed 9) and
// painted for player 0 under a scripted fog: a scouted trail from its base to the map's centre,
// now out of sight, and its base and the centre in sight, with a few enemy units about.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/domain/fog/fog.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/hud/minimap.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/terrainart/from_map.h"

namespace corv::hud {
namespace {

namespace gr = grevel::render;
constexpr int64_t kSeed = 20261214;

// The minimap of one built-in map at side size, and how many of its pixels are lit terrain.
Image minimapOf(const mapgen::Info& info, int size) {
  const mapgen::Map m = mapgen::Build(info.Name, kSeed);
  std::vector<unit::Race> races;
  for (int p = 0; p < info.Players; ++p) races.push_back(static_cast<unit::Race>(p % 3));
  std::unique_ptr<world::World> w = mapgen::NewMatch(m, kSeed, races);

  // The scripted fog of player 0: a trail to the centre, explored, then its base and the centre in
  // sight.
  const double hx = m.Starts[0][0], hy = m.Starts[0][1];
  const double cx = m.W / 2.0, cy = m.H / 2.0;
  fog::Grid& g = w->Fog->Grid(0);
  for (int k = 0; k <= 10; ++k) {
    g.RevealCircle(hx + (cx - hx) * k / 10, hy + (cy - hy) * k / 10, 260);
  }
  g.ClearVisible();
  g.RevealCircle(hx, hy, 520);
  g.RevealCircle(cx, cy, 360);

  // Enemy units: two in sight at the centre, one on the explored trail (hidden), and the viewer's
  // own scout at the centre.
  const double tx = hx + (cx - hx) * 0.5, ty = hy + (cy - hy) * 0.5;
  w->SpawnUnit(unit::UnitType::Clanker, 1, cx - 120, cy);
  w->SpawnUnit(unit::UnitType::Goliath, 1, cx + 60, cy - 80);
  w->SpawnUnit(unit::UnitType::Clanker, 1, tx, ty);
  w->SpawnUnit(unit::UnitType::Spiderling, 0, cx, cy + 60);

  const hudart::Rect fit = minimapFit(size, w->WorldW, w->WorldH);
  const Image thumb = terrainart::MapThumbnail(terrainart::FromBuiltMap(m, kSeed), size);
  const minimapArt art =
      newMinimapArt(draw::resample(thumb, fit.Max.X - fit.Min.X, fit.Max.Y - fit.Min.Y), 9);
  Image dst(size, size);
  paintMinimap(dst, art, *w, 0);
  EXPECT_EQ(w->Fog->Lookup(2), nullptr) << "painting makes no grid";
  return dst;
}

TEST(MinimapReview, EveryBuiltInMap) {
  const std::vector<mapgen::Info> maps = mapgen::Catalogue();
  for (int size : {208, 270}) {
    const int cell = size + 12;
    Image sheet(12 + cell * static_cast<int>(maps.size()), size + 44);
    sheet.Fill({24, 22, 28, 255});
    for (size_t i = 0; i < maps.size(); ++i) {
      const Image mm = minimapOf(maps[i], size);
      const int x = 12 + cell * static_cast<int>(i);
      gr::DrawImage(sheet, mm, x, 12);
      hudart::Text(sheet, hudart::Face(hudart::WeightMedium, 13), x, size + 32, maps[i].Name,
                   {230, 230, 236, 255});
      // Opaque everywhere; the corner is the background or the map, never transparent.
      EXPECT_EQ(mm.At(0, 0).a, 255) << maps[i].Name;
      EXPECT_EQ(mm.At(size - 1, size - 1).a, 255) << maps[i].Name;
    }
    hudtest::writeReview(sheet, "hud_minimap_" + std::to_string(size) + ".png");
  }
}

}  // namespace
}  // namespace corv::hud
