// A two-facing fixture sheet painted here, cut into its 56 frames with their shadows and glow
// stamps, compared pixel for pixel with the committed picture. To renew it, run with
// CORV_UPDATE_GOLDEN=1 and look at the new picture first.
#include <gtest/gtest.h>

#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/golden_test.h"

namespace corv::renderer {
namespace {

TEST(UnitArtGolden, TwoFacingSheetMatches) {
  fixture::AssetTree tree;
  // Two facing rows (the other six repeat the last), 7 frames of 16-pixel cells made 20 pixels,
  // a half-resolution glow sheet, a lifted body.
  fixture::writePic(tree.path("g.png"), fixture::paintSheet(16, 7, 2));
  fixture::writePic(tree.path("g_glow.png"), fixture::paintGlowSheet(8, 7, 2));
  fixture::writeText(
      tree.path("g.json"),
      R"({"cell": 16, "cols": 7, "rows": 2, "scale": 1.25, "groundX": 8, "groundY": 9.6, "lift": 3})");
  UnitArtPtr a = loadSheetArt(tree.path("g").string(), false);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->frames[0][0]->width, 20);

  int w = 0, h = 0;
  compose::unitBlock(nullptr, *a, 0, 0, 6, w, h);
  Image sheet(w, h);
  sheet.Fill({96, 44, 52, 255});
  compose::unitBlock(&sheet, *a, 0, 0, 6, w, h);
  golden::expectMatches(sheet, "unit_art_golden.png", "unit_sheet.png");
}

}  // namespace
}  // namespace corv::renderer
