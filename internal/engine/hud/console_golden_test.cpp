// The resource tab, the command card and the tooltips compared with committed pictures (with a
// small tolerance for the font rasteriser), at 1920 × 1080. The icons are fixture blobs handed to
// the HUD's icon cache, so new generated art changes none of them. To renew them, run with
// CORV_UPDATE_GOLDEN=1 and look at the new pictures (also written to review/golden_*.png) first.
#include <gtest/gtest.h>

#include <string>

#include "internal/engine/hud/console_scenes_test.h"
#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

TEST(ConsoleGolden, ResourceTabNormalAndBlocked) {
  for (int r = 0; r < 3; ++r) {
    const auto race = static_cast<unit::Race>(r);
    contest::bench b(race);
    for (const auto& [name, view] : conscenes::tabs()) {
      SCOPED_TRACE(name);
      testpic::expectGolden("tab_" + conscenes::raceName(race) + "_" + name + ".png",
                            testpic::flatten(b.hud->tab(view)));
    }
  }
}

TEST(ConsoleGolden, CommandCards) {
  for (const conscenes::card& c : conscenes::cards()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.rail.empty());
    contest::bench b(c.race);
    b.hud->setBank(c.bank);
    b.hud->setShown(c.shown);
    testpic::expectGolden("card_" + c.name + ".png", testpic::flatten(b.hud->card(c.rail, c.hover, c.armed)));
  }
}

TEST(ConsoleGolden, Tooltips) {
  contest::bench vav(unit::Race::Vavuzoviv);
  for (const auto& [name, a] : conscenes::tipSlots()) {
    SCOPED_TRACE(name);
    // Each slot's tooltip as its own faction shows it.
    const unit::Race race = name == "research"  ? unit::Race::RirudiViruzezo
                            : name == "ability" ? unit::Race::Rivuziva
                                                : unit::Race::Vavuzoviv;
    contest::bench b(race);
    testpic::expectGolden("tip_" + name + ".png",
                          testpic::flatten(b.hud->tip(b.hud->tipPanel().forAction(a))));
  }
  const char* columns[] = {"energy", "biomass", "supply"};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(columns[c]);
    testpic::expectGolden(std::string("tip_") + columns[c] + ".png",
                          testpic::flatten(vav.hud->tip(resourceTip(c, unit::Race::Vavuzoviv))));
  }
}

}  // namespace
}  // namespace corv::hud
