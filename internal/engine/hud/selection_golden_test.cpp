// The selection panel compared with committed pictures (with a small tolerance for the font
// rasteriser): each scene's panel at 1920 × 1080 and the unit card again at 1280 × 720. The unit
// icons come from small fixture sheets the test installs as the asset tree, so new generated art
// changes none of them. To renew them, run with CORV_UPDATE_GOLDEN=1 and look at the new
// pictures (also written to review/golden_*.png) first.
#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/selection_scenes_test.h"
#include "internal/engine/hud/selection_test.h"

namespace corv::hud {
namespace {

TEST(SelectionGolden, EveryKindOfPanel) {
  renderer::fixture::AssetTree tree;
  seltest::writeUnitArt(tree, selscenes::iconTypes());
  for (const selscenes::scene& s : selscenes::all()) {
    SCOPED_TRACE(s.name);
    seltest::bench b(s.race);
    const Image img = b.hud->paint(s.view);
    ASSERT_EQ(img.width, 834);
    ASSERT_EQ(img.height, 164);
    testpic::expectGolden("sel_" + s.name + "_1920.png", testpic::flatten(img));
  }
}

TEST(SelectionGolden, UnitCardAt1280x720) {
  renderer::fixture::AssetTree tree;
  seltest::writeUnitArt(tree, selscenes::iconTypes());
  seltest::bench b(unit::Race::Rivuziva, 1280, 720);
  const Image img = b.hud->paint(selscenes::veteranDigesting());
  testpic::expectGolden("sel_unit_1280.png", testpic::flatten(img));
}

}  // namespace
}  // namespace corv::hud
