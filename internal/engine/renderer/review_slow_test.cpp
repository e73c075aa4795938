// Review pictures of the generated sprite art, written into the build folder for a person to look
// at: per faction every unit's 8 × 7 frames over their shadows with the glow stamps beside, every
// building's frames with construction steps 0, 12 and 23 of 24, and both resource nodes toned.
// The checks are only what a glance would confirm.
#include <gtest/gtest.h>

#include <filesystem>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/nodeart.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

const gr::Pixel kGround{92, 40, 46, 255};

// Points asset loading at the embedded files for the length of each test and makes the output
// folders, including the parent that the faction sheets go into.
class ArtReview : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because SetAssetFS is given its address and the tree has to outlive this function.
    // It is built once and used by both tests.
    static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
    grevel::fileutil::SetAssetFS(&tree);
    std::filesystem::create_directories("review/units");
  }
  void TearDown() override { grevel::fileutil::SetAssetFS(nullptr); }
};

// Turns a race's display name into part of a file name: "Ab Cd" becomes "ab_cd". The cast to
// unsigned char is needed because tolower is undefined for negative char values.
std::string raceName(unit::Race r) {
  std::string s(unit::String(r));
  for (char& c : s) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Works in two passes, since the sheet's size is known only after each unit's block has been
// measured. The first pass also writes each unit's own picture and keeps its art for the second.
TEST_F(ArtReview, UnitSheetsPerFaction) {
  for (unit::Race race : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv}) {
    std::vector<UnitArtPtr> arts;
    int W = 0, H = 0;
    const int pad = 10;
    for (unit::UnitType t : unit::TypesForRace(race)) {
      UnitArtPtr a = unitArtFor(t);
      ASSERT_TRUE(a) << unit::String(t);
      // generated art loads from its sheet, not the portrait fallback
      EXPECT_NE(a->frames[0][0], a->frames[0][1]) << unit::String(t);
      EXPECT_TRUE(a->team[0][0]) << unit::String(t);
      EXPECT_EQ(a->flying, unit::StatsFor(t).Flying) << unit::String(t);
      int w = 0, h = 0;
      // With no target image the call serves to obtain w and h, which size the picture drawn by
      // the second call.
      compose::unitBlock(nullptr, *a, 0, 0, pad, w, h);
      // each type on its own too, for a closer look than the faction's sheet gives
      Image own(w, h);
      own.Fill(kGround);
      compose::unitBlock(&own, *a, 0, 0, pad, w, h);
      ASSERT_TRUE(compose::write("review/units/" + unitSpriteName(t) + ".png", own));
      // Blocks are stacked, so the sheet is as wide as the widest and as tall as their sum, with 8
      // pixels added after each.
      W = std::max(W, w);
      H += h + 8;
      arts.push_back(a);
    }
    Image sheet(W, H);
    sheet.Fill(kGround);
    int y = 0;
    for (const UnitArtPtr& a : arts) {
      int w = 0, h = 0;
      compose::unitBlock(&sheet, *a, 0, y, pad, w, h);
      // The bar is 4 high and starts 2 below the block, which centres it in the 8-pixel gap.
      gr::FillOver(sheet, 0, y + h + 2, W, 4, {20, 10, 12, 255});
      y += h + 8;
    }
    ASSERT_TRUE(compose::write("review/units_" + raceName(race) + ".png", sheet));
  }
}

TEST_F(ArtReview, BuildingsPerFactionAndNodes) {
  // One construction edge colour per race, indexed by the enumerator's value, so the three races
  // used here must have values 0 to 2 in the intended order.
  const uint8_t edge[3][3] = {{236, 214, 170}, {214, 96, 110}, {90, 190, 230}};
  for (unit::Race race : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv}) {
    std::vector<BuildingArtPtr> arts;
    int W = 0, H = 0;
    const int pad = 12;
    for (building::BuildingType t : building::TypesForRace(race)) {
      BuildingArtPtr a = buildingArtFor(t);
      ASSERT_TRUE(a) << building::String(t);
      const int fw = a->frames[0]->width + 2 * pad, fh = a->frames[0]->height + 2 * pad;
      // A row holds the frames, three construction steps and one glow tile per frame: a building
      // with 2 frames needs 7 tiles. Adding a step to the list below means raising the 3 here.
      W = std::max(W, fw * static_cast<int>(a->frames.size() + 3 + a->frames.size()));
      H += fh;
      arts.push_back(a);
    }
    Image sheet(W, H);
    sheet.Fill(kGround);
    int y = 0;
    const auto* c = edge[static_cast<int>(race)];
    for (const BuildingArtPtr& a : arts) {
      const int fw = a->frames[0]->width + 2 * pad, fh = a->frames[0]->height + 2 * pad;
      int x = pad;
      for (size_t i = 0; i < a->frames.size(); ++i, x += fw)
        compose::tile(sheet, *a->frames[i], a->shadows[i].get(), x, y + pad);
      // Divided by 24.0 to get fractions: 0, 0.5 and about 0.958. Integer division would make all
      // three 0.
      for (int step : {0, 12, 23}) {
        compose::tile(sheet, constructionFrame(*a->frames[0], step / 24.0, c[0], c[1], c[2]),
                      a->shadows[0].get(), x, y + pad);
        x += fw;
      }
      for (size_t i = 0; i < a->glow.size(); ++i, x += fw) {
        // The glow is shown on black instead of the ground colour. A frame without a glow keeps
        // its black tile, so the columns still line up with the frames.
        gr::FillOver(sheet, x, y + pad, a->frames[i]->width, a->frames[i]->height, {0, 0, 0, 255});
        if (a->glow[i]) compose::glowBeside(sheet, *a->glow[i], x, y + pad, 4);
      }
      y += fh;
    }
    ASSERT_TRUE(compose::write("review/buildings_" + raceName(race) + ".png", sheet));
  }

  // Two slots of 180 pixels, one per node, each with the toned picture on the left and its glow
  // tile 90 further right. A picture 69 wide leaves a gap between them.
  Image nodes(360, 140);
  nodes.Fill(kGround);
  int x = 20;
  for (const char* name : {EnergyNodeArt, BiomassNodeArt}) {
    NodeArtPtr n = loadNodeArt(name);
    ASSERT_TRUE(n) << name;
    // Only art made from a strip is 69 wide. The single-picture fallback is 60, so this also
    // catches a strip that failed to load.
    EXPECT_EQ(n->img->width, 69);
    compose::tile(nodes, *n->img, n->shadow.get(), x, 30);
    gr::FillOver(nodes, x + 90, 30, n->img->width, n->img->height, {0, 0, 0, 255});
    if (n->glow) compose::glowBeside(nodes, *n->glow, x + 90, 30, 4);
    x += 180;
  }
  ASSERT_TRUE(compose::write("review/nodes.png", nodes));
}

}  // namespace
}  // namespace corv::renderer
