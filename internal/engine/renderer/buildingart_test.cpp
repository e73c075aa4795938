/*
 * Checks building art, its two picture transforms and resource-node art against small pictures
 * painted by the tests themselves. The loading tests write strips, descriptions and single
 * pictures into a temporary asset tree and then load them through the real functions. The
 * transform tests work on pictures in memory, with expected pixels worked out by hand from the
 * integer arithmetic.
 */
#include "internal/engine/renderer/buildingart.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/nodeart.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using building::BuildingType;
using gr::Pixel;

// A strip of n frames w × h, each a blob; a glow strip of glowW total width when glowW > 0.
void writeStrip(const fixture::AssetTree& tree, const std::string& base, int n, int w, int h,
                const std::string& json, int glowW = 0) {
  // The blob is painted on an h × h square and copied into the left of each frame. A frame wider
  // than it is high stays transparent on the right, and a narrower one cuts the blob off.
  Image strip(w * n, h);
  for (int i = 0; i < n; ++i) {
    Image f(h, h);
    fixture::paintCell(f, h, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < std::min(w, h); ++x) strip.Set(w * i + x, y, f.At(x, y));
  }
  fixture::writePic(tree.path(base + ".png"), strip);
  fixture::writeText(tree.path(base + ".json"), json);
  if (glowW > 0) {
    // The glow strip has its own size, half as high as the frames, so the loader has to scale it
    // separately from them.
    Image glow(glowW, std::max(1, h / 2));
    glow.Fill({200, 140, 40, 255});
    fixture::writePic(tree.path(base + "_glow.png"), glow);
  }
}

TEST(BuildingArt, StripTable) {
  fixture::AssetTree tree;
  struct Case {
    const char* name;
    int n, w, h;  // the strip as painted: n frames of w × h
    std::string json;
    int glowW;
    bool wantArt;
    int wantFrames, wantW, wantH;
    bool wantGlow;
    double wantGx, wantGy;
  };
  // In the shipped form, a 64 × 48 frame at scale 0.5 becomes 32 × 24, the ground point (31, 40.5)
  // becomes (15.5, 20.25), and the 128-pixel glow gives 32 pixels to each of 4 frames. The 64 and
  // 65 frame rows sit on either side of the frame limit. The too wide and too tall rows are judged
  // after scaling, at 1050 and 15000 pixels.
  const Case cases[] = {
      {"frames 0, no frameW: one frame the strip's width", 2, 60, 40, R"({"frames": 0, "scale": 1})", 0, true,
       1, 120, 40, false, 0, 0},
      {"4 frames on a 1000-px strip", 4, 250, 30, R"({"frames": 4, "scale": 1})", 0, true, 4, 250, 30, false,
       0, 0},
      {"shipped form at scale 0.5", 4, 64, 48,
       R"({"frames": 4, "frameW": 64, "frameH": 48, "scale": 0.5, "groundX": 31, "groundY": 40.5})", 128,
       true, 4, 32, 24, true, 15.5, 20.25},
      {"scale missing halves", 1, 64, 48, R"({"frames": 1})", 0, true, 1, 32, 24, false, 0, 0},
      {"frameH larger than the strip is clipped", 1, 64, 48, R"({"frames": 1, "frameH": 60, "scale": 1})", 0,
       true, 1, 64, 60, false, 0, 0},
      {"glow narrower than its frame count", 4, 32, 20, R"({"frames": 4, "scale": 1})", 3, true, 4, 32, 20,
       false, 0, 0},
      {"64 frames", 64, 4, 4, R"({"frames": 64, "scale": 1})", 0, true, 64, 4, 4, false, 0, 0},
      {"65 frames", 65, 4, 4, R"({"frames": 65, "scale": 1})", 0, false, 0, 0, 0, false, 0, 0},
      {"frame too wide", 1, 64, 48, R"({"frames": 1, "frameW": 2100, "scale": 0.5})", 0, false, 0, 0, 0,
       false, 0, 0},
      {"frame too tall", 1, 64, 48, R"({"frames": 1, "frameH": 30000, "scale": 0.5})", 0, false, 0, 0, 0,
       false, 0, 0},
      {"fraction in frames", 1, 64, 48, R"({"frames": 1.5})", 0, false, 0, 0, 0, false, 0, 0},
      {"text in scale", 1, 64, 48, R"({"scale": "0.5"})", 0, false, 0, 0, 0, false, 0, 0},
      {"not JSON", 1, 64, 48, "{frames: 1", 0, false, 0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses the same base name, so the files of the one before must go: a leftover glow
    // strip would be loaded with the next case.
    tree.clear();
    writeStrip(tree, "b", c.n, c.w, c.h, c.json, c.glowW);
    BuildingArtPtr a = loadBuildingSheet(tree.path("b").string());
    ASSERT_EQ(static_cast<bool>(a), c.wantArt);
    if (!a) continue;
    ASSERT_EQ(static_cast<int>(a->frames.size()), c.wantFrames);
    // Glow and shadows must have an entry for every frame, even a null one, because the renderer
    // picks all three by the same index.
    ASSERT_EQ(a->glow.size(), a->frames.size());
    ASSERT_EQ(a->shadows.size(), a->frames.size());
    for (size_t i = 0; i < a->frames.size(); ++i) {
      EXPECT_EQ(a->frames[i]->width, c.wantW);
      EXPECT_EQ(a->frames[i]->height, c.wantH);
      EXPECT_EQ(static_cast<bool>(a->glow[i]), c.wantGlow);
      if (a->glow[i]) {
        EXPECT_EQ(a->glow[i]->width, std::max(1, c.wantW / 4));
        EXPECT_EQ(a->glow[i]->height, std::max(1, c.wantH / 4));
      }
    }
    EXPECT_EQ(a->gx, c.wantGx);
    EXPECT_EQ(a->gy, c.wantGy);
    EXPECT_EQ(a->body, opaqueBounds(*a->frames[0], 64));
  }
}

TEST(BuildingArt, SinglePictureFallback) {
  Image pic(50, 50);
  pic.Fill({120, 60, 30, 255});
  // 1.26 · 60 is 75.6, so the picture is 76 high while the ground point stays at half the
  // unrounded height, 37.8.
  BuildingArtPtr a = footprintArt(pic, 100, 60);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->frames.size(), 1u);
  EXPECT_EQ(a->frames[0]->width, 126);
  EXPECT_EQ(a->frames[0]->height, 76);
  EXPECT_DOUBLE_EQ(a->gx, 63);
  EXPECT_DOUBLE_EQ(a->gy, 37.8);
  ASSERT_EQ(a->glow.size(), 1u);
  EXPECT_FALSE(a->glow[0]);
  EXPECT_EQ(a->body, (Box{0, 0, 126, 76}));

  // Through the cache: a type with only its single picture, then none at all.
  fixture::AssetTree tree;
  const BuildingType t = BuildingType::SilkMill;
  // The picture must be in place before the first request for this type, because the cache would
  // keep a null result as well.
  fixture::writePic(tree.path("assets/images/buildings/" + buildingSpriteName(t) + ".png"), pic);
  BuildingArtPtr viaType = buildingArtFor(t);
  ASSERT_TRUE(viaType);
  const auto s = building::StatsFor(t);
  EXPECT_EQ(viaType->frames[0]->width, static_cast<int>(std::round(1.26 * s.Width)));
  // The same pointer, not just equal art: the second request is answered from the cache.
  EXPECT_EQ(buildingArtFor(t), viaType);
  // Nothing was written for either of these types, so both the strip and the single picture fail
  // to load.
  EXPECT_FALSE(buildingArtFor(BuildingType::Antenna));
  EXPECT_FALSE(buildingArtFor(static_cast<BuildingType>(77)));
}

TEST(ConstructionFrame, RowsByFraction) {
  // With 100 rows, a fraction reads directly as a percentage of rows.
  Image pic(3, 100);
  pic.Fill({200, 100, 50, 255});
  pic.Set(1, 50, {});  // transparent pixels stay transparent
  const Pixel edge{10, 200, 30, 255};
  // ghost of (200, 100, 50, 255): m = 70, grey = 125 (34 at m), channel = min((c·70/255 + 34) / 2, 70)
  const Pixel ghost{(54 + 34) / 2, (27 + 34) / 2, (13 + 34) / 2, 70};
  const Pixel built{200, 100, 50, 255};
  // Column 0 stands for the whole row. A pixel of no expected kind gives '?', which shows up in
  // the compared string.
  auto kindOf = [&](const Image& f, int y) {
    const Pixel p = f.At(0, y);
    return p == edge ? 'e' : p == ghost ? 'g' : p == built ? 'b' : '?';
  };
  // At 23/24, 95.8 rows round to 96, so raised is 6 and edge is 3: three ghosts, three edge rows,
  // then the picture. At 1 the edge starts at row -1, so two coloured rows remain. 5 and 1e300 are
  // clamped and leave no edge in the picture, -3 leaves only ghosts, and NaN behaves as 0.
  struct Case {
    double p;
    std::string top;  // the kinds of rows 0..7
    char bottom;      // row 99
  } cases[] = {
      {23.0 / 24, "gggeeebb", 'b'}, {1, "eebbbbbb", 'b'}, {0, "gggggggg", 'e'},  {0.5, "gggggggg", 'b'},
      {NAN, "gggggggg", 'e'},       {5, "bbbbbbbb", 'b'}, {-3, "gggggggg", 'g'}, {1e300, "bbbbbbbb", 'b'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    const Image f = constructionFrame(pic, c.p, 10, 200, 30);
    std::string top;
    for (int y = 0; y < 8; ++y) top += kindOf(f, y);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(kindOf(f, 99), c.bottom);
    EXPECT_EQ(f.At(1, 50), Pixel{});
  }
  // Half-transparent edge pixels take the colour at their alpha.
  Image half(1, 10);
  half.Fill({100, 100, 100, 128});
  // At fraction 0 the edge starts on the last row, here row 9. Its blue is 51 · 128 / 255 = 25.6,
  // cut to 25.
  EXPECT_EQ(constructionFrame(half, 0, 255, 0, 51).At(0, 9), (Pixel{128, 0, 25, 128}));
}

TEST(ToneToLandmarkBand, PressesBrightLumasInto80To110) {
  Image dim(4, 1);
  // This is the brightest pixel and it lies on the limit of 110, so the picture must come back
  // unchanged.
  dim.Set(0, 0, {110, 110, 110, 255});
  dim.Set(1, 0, {40, 90, 20, 255});
  EXPECT_EQ(toneToLandmarkBand(dim), dim);

  Image mixed(3, 1);
  mixed.Set(0, 0, {255, 255, 255, 255});
  mixed.Set(1, 0, {60, 70, 50, 255});
  mixed.Set(2, 0, {160, 160, 160, 255});
  const Image t = toneToLandmarkBand(mixed);
  const Pixel white = t.At(0, 0);
  // Channels are cut to whole numbers after scaling, so white may land one below 110.
  for (int v : {white.r, white.g, white.b}) EXPECT_NEAR(v, 110, 1);
  EXPECT_EQ(t.At(1, 0), mixed.At(1, 0)) << "under 80 untouched";
  // 160 should land near 93: above the floor of the band and below white, so the order of
  // brightness is kept.
  const Pixel mid = t.At(2, 0);
  EXPECT_GT(mid.r, 80);
  EXPECT_LT(mid.r, 110);
  EXPECT_EQ(mid.a, 255);
}

TEST(NodeArt, StripOrSinglePicture) {
  fixture::AssetTree tree;
  writeStrip(tree, "assets/sprites/resources/energy_node", 1, 136, 128,
             R"({"frames": 1, "frameW": 136, "frameH": 128, "scale": 0.5, "groundX": 72, "groundY": 76.8})",
             68);
  // Half scale would give 68 × 64, but the expected picture is one pixel larger each way. The
  // ground point is stretched with it, so gx is 36 · 69 / 68, and the glow is a quarter of 69, cut
  // to 17.
  NodeArtPtr e = loadNodeArt(EnergyNodeArt);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->img->width, 69);
  EXPECT_EQ(e->img->height, 65);
  EXPECT_DOUBLE_EQ(e->gx, 36 * 69.0 / 68);
  ASSERT_TRUE(e->glow);
  EXPECT_EQ(e->glow->width, 17);
  ASSERT_TRUE(e->runs);
  ASSERT_TRUE(e->shadow);

  // With no strip for this node, the single picture is used: 60 pixels wide with the ground point
  // at its centre. White comes out near 110, which shows that this route tones the art.
  Image pic(20, 20);
  pic.Fill({255, 255, 255, 255});
  fixture::writePic(tree.path("assets/images/resources/biomass_node.png"), pic);
  NodeArtPtr b = loadNodeArt(BiomassNodeArt);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->img->width, 60);
  EXPECT_EQ(b->gx, 30);
  EXPECT_EQ(b->gy, 30);
  EXPECT_FALSE(b->glow);
  EXPECT_NEAR(b->img->At(30, 30).g, 110, 1) << "toned";

  // No file was written under this name, so there is no art.
  EXPECT_FALSE(loadNodeArt("ore_node"));
}

}  // namespace
}  // namespace corv::renderer
