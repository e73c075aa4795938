// Review pictures of the selection panel with the generated art: every scene at 1920 × 1080 for
// each faction's HUD, the unit card at 1280 × 720 and at an interface size of 150 %, and a
// group of twelve that fits without overflow. Written to review/sel_*.png for a person to look at.
#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/selection_scenes_test.h"
#include "internal/engine/hud/selection_test.h"

namespace corv::hud {
namespace {

TEST(SelectionReview, EveryPanelForEachFaction) {
  testpic::useEmbeddedAssets();
  renderer::resetUnitArtCache();
  const char* names[] = {"rivuziva", "rirudi", "vavuzoviv"};
  for (int r = 0; r < 3; ++r) {
    const auto race = static_cast<unit::Race>(r);
    seltest::bench b(race);
    for (const selscenes::scene& s : selscenes::all())
      testpic::writePNG(std::string("review/sel_") + names[r] + "_" + s.name + ".png",
                        testpic::flatten(b.hud->paint(s.view)));
    selView twelve = selscenes::all()[5].view;
    twelve.tiles.resize(12);
    testpic::writePNG(std::string("review/sel_") + names[r] + "_group12.png",
                      testpic::flatten(b.hud->paint(twelve)));
  }
  seltest::bench small(unit::Race::Rivuziva, 1280, 720);
  testpic::writePNG("review/sel_unit_1280.png",
                    testpic::flatten(small.hud->paint(selscenes::veteranDigesting())));
  seltest::bench large(unit::Race::Rivuziva, 1920, 1080);
  large.hud->SetUIScale(1.5);
  testpic::writePNG("review/sel_unit_150.png",
                    testpic::flatten(large.hud->paint(selscenes::veteranDigesting())));
  testpic::writePNG("review/sel_group_150.png", testpic::flatten(large.hud->paint(selscenes::all()[5].view)));
  grevel::fileutil::SetAssetFS(nullptr);
  renderer::resetUnitArtCache();
}

}  // namespace
}  // namespace corv::hud
