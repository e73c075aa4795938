// A two-facing fixture sheet painted here, cut into its 56 frames with their shadows and glow
// stamps, compared pixel for pixel with the committed picture. To renew it, run with
// CORV_UPDATE_GOLDEN=1 and look at the new picture first.
#include <gtest/gtest.h>

#include <filesystem>

#include "grevel/render/decode.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/fixture_test.h"

namespace corv::renderer {
namespace {

TEST(UnitArtGolden, TwoFacingSheetMatches) {
  fixture::AssetTree tree;
  // Two facing rows (the other six repeat the last), 7 frames of 16-pixel cells made 20 pixels,
  // a half-resolution glow sheet, a lifted body.
  fixture::writePic(tree.path("g.png"), fixture::paintSheet(16, 7, 2));
  fixture::writePic(tree.path("g_glow.png"), fixture::paintGlowSheet(8, 7, 2));
  fixture::writeText(tree.path("g.json"),
                     R"({"cell": 16, "cols": 7, "rows": 2, "scale": 1.25, "groundX": 8, "groundY": 9.6, "lift": 3})");
  UnitArtPtr a = loadSheetArt(tree.path("g").string(), false);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->frames[0][0]->width, 20);

  int w = 0, h = 0;
  compose::unitBlock(nullptr, *a, 0, 0, 6, w, h);
  Image sheet(w, h);
  sheet.Fill({96, 44, 52, 255});
  compose::unitBlock(&sheet, *a, 0, 0, 6, w, h);
  std::filesystem::create_directories("review");
  ASSERT_TRUE(compose::write("review/unit_art_golden.png", sheet));

  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / "unit_sheet.png").string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(compose::write(golden, sheet));
  }
  auto want = draw::readPNG(golden);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden << ": " << want.error().Message();
  ASSERT_EQ(want->width, sheet.width);
  ASSERT_EQ(want->height, sheet.height);
  int differing = 0;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x) {
      ASSERT_EQ(sheet.At(x, y).a, 255) << "the composition is opaque, so PNG keeps it exactly";
      if (sheet.At(x, y) != want->At(x, y) && differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace corv::renderer
