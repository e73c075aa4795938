// Review pictures of the resource tab, the command card and the tooltips with the generated art,
// each over the HUD art it sits on in a match, for each faction. Written to review/console_*.png
// for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "internal/engine/hud/console_scenes_test.h"
#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/selection_test.h"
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

// The console art around the card, with the card painted over it.
Image onCardPod(contest::probe& h, const Image& card) {
  const hudLayout& l = h.Layout();
  Image art = hudart::Paint({l.screenW, l.consoleH, l.pods, l.screens, l.s, 3}, h.th());
  grevel::render::DrawImage(art, card, l.cardScreen.Min.X, l.cardScreen.Min.Y - l.consoleY);
  const int m = l.px(24);
  return seltest::region(art, hudart::MakeRect(l.cardScreen.Min.X - m, l.cardScreen.Min.Y - l.consoleY - m,
                                               l.cardScreen.Max.X + m, l.cardScreen.Max.Y - l.consoleY + m));
}

TEST(ConsoleReview, CommandCards) {
  testpic::useEmbeddedAssets();
  renderer::resetUnitArtCache();
  for (const conscenes::card& c : conscenes::cards()) {
    contest::bench b(c.race);
    b.hud->useIcons(artSource());
    b.hud->setBank(c.bank);
    b.hud->setShown(c.shown);
    testpic::writePNG("review/console_card_" + c.name + ".png",
                      testpic::flatten(onCardPod(*b.hud, b.hud->card(c.rail, c.hover, c.armed))));
  }
  // Every faction's empty card, and the army's card at 1280 × 720 and at 150 %.
  for (int r = 0; r < 3; ++r) {
    contest::bench b(static_cast<unit::Race>(r));
    testpic::writePNG("review/console_card_empty_" + conscenes::raceName(static_cast<unit::Race>(r)) + ".png",
                      testpic::flatten(onCardPod(*b.hud, b.hud->card({}))));
  }
  const conscenes::card army = conscenes::armyRecharging();
  contest::bench small(army.race, 1280, 720);
  small.hud->useIcons(artSource());
  testpic::writePNG(
      "review/console_card_army_1280.png",
      testpic::flatten(onCardPod(*small.hud, small.hud->card(army.rail, army.hover, army.armed))));
  const conscenes::card worker = conscenes::workerShortOfFunds();
  contest::bench large(worker.race);
  large.hud->SetUIScale(1.5);
  large.hud->useIcons(artSource());
  large.hud->setBank(worker.bank);
  testpic::writePNG(
      "review/console_card_worker_150.png",
      testpic::flatten(onCardPod(*large.hud, large.hud->card(worker.rail, worker.hover, worker.armed))));
  grevel::fileutil::SetAssetFS(nullptr);
  renderer::resetUnitArtCache();
}

TEST(ConsoleReview, Tooltips) {
  testpic::useEmbeddedAssets();
  for (int r = 0; r < 3; ++r) {
    const auto race = static_cast<unit::Race>(r);
    const std::string rn = conscenes::raceName(race);
    contest::bench b(race);
    for (const auto& [name, a] : conscenes::tipSlots())
      testpic::writePNG("review/console_tip_" + rn + "_" + name + ".png",
                        testpic::flatten(b.hud->tip(b.hud->tipPanel().forAction(a))));
    for (int c = 0; c < 3; ++c)
      testpic::writePNG("review/console_tip_" + rn + "_res" + std::to_string(c) + ".png",
                        testpic::flatten(b.hud->tip(resourceTip(c, race))));
    testpic::writePNG("review/console_tip_" + rn + "_stat.png",
                      testpic::flatten(b.hud->tip(statTooltip(hudart::GlyphBurst))));
  }
  contest::bench large(unit::Race::RirudiViruzezo);
  large.hud->SetUIScale(1.5);
  const auto slots = conscenes::tipSlots();
  testpic::writePNG("review/console_tip_train_150.png",
                    testpic::flatten(large.hud->tip(large.hud->tipPanel().forAction(slots[1].second))));
  grevel::fileutil::SetAssetFS(nullptr);
}

// The whole screen of a match frame with each faction's card scene: the tab, the card and the
// tooltip of the hovered slot in their places over the console art.
TEST(ConsoleReview, WholeScreen) {
  testpic::useEmbeddedAssets();
  renderer::resetUnitArtCache();
  for (const conscenes::card& c : conscenes::cards()) {
    hudtest::screen<contest::probe> scr(c.race);
    world::World* w = scr.world.get();
    contest::probe& h = *scr.hud;
    h.setShown(c.shown);
    const std::vector<uint64_t> none;
    h.SetRail(c.rail, none);
    h.SetArmed(c.armed);
    // The cursor over the first slot that holds an action, past the armed one.
    const hudLayout& l = h.Layout();
    int slot = 0;
    while (slot < 14 && (slot == c.armed || c.rail[static_cast<size_t>(slot)].Kind == ui::RailEmpty)) ++slot;
    h.SetCursor(l.cardX + (slot % 5) * (l.cell + l.gap) + 5, l.cardY + (slot / 5) * (l.cell + l.gap) + 5);
    resource::PlayerResources bank = c.bank;
    for (int f = 0; f < 240; ++f) {
      bank.Energy += f % 6 == 0 ? 5 : 0;
      h.Update(*w, bank, none, 0, 0, 1920, 1080, 1.0 / 60);
    }
    testpic::writePNG("review/console_screen_" + c.name + ".png", scr.drawn({70, 34, 38, 255}));
  }
  grevel::fileutil::SetAssetFS(nullptr);
  renderer::resetUnitArtCache();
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
