// Review pictures of the resource tab, the command card and the tooltips with the generated art,
// each over the HUD art it sits on in a match, for each faction. Written to review/console_*.png
// for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "internal/engine/hud/console_scenes_test.h"
#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hudart/frame.h"

namespace corv::hud {
namespace {

// The tab's art with the display painted over it, as the screen shows them.
Image onTabArt(contest::probe& h, const Image& display) {
  const hudLayout& l = h.Layout();
  Image art = hudart::Paint({l.tabW, l.tabH + l.px(18), l.tabPods, l.tabScreens, l.s, 5}, h.th());
  grevel::render::DrawImage(art, display, l.res.Min.X - l.tabX, l.res.Min.Y);
  return art;
}

TEST(ConsoleReview, ResourceTabs) {
  testpic::useEmbeddedAssets();
  for (int r = 0; r < 3; ++r) {
    const auto race = static_cast<unit::Race>(r);
    contest::bench b(race);
    for (const auto& [name, view] : conscenes::tabs())
      testpic::writePNG("review/console_tab_" + conscenes::raceName(race) + "_" + name + ".png",
                        testpic::flatten(onTabArt(*b.hud, b.hud->tab(view))));
  }
  contest::bench big(unit::Race::Vavuzoviv);
  big.hud->SetUIScale(1.5);
  testpic::writePNG("review/console_tab_vavuzoviv_150.png",
                    testpic::flatten(onTabArt(*big.hud, big.hud->tab(conscenes::tabs()[1].second))));
  grevel::fileutil::SetAssetFS(nullptr);
}

}  // namespace
}  // namespace corv::hud
