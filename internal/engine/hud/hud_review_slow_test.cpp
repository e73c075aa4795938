// Review pictures of the bare HUD object (review/hud_bare_<faction>_<w>x<h>.png in the build
// folder): the screen stack as the draw loop draws it over a stand-in for the match, with the
// console and tab art and every panel the HUD has placed outlined, since most panels still paint
// nothing of their own. The checks are what a glance at the picture would confirm.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/hudart/text.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

namespace gr = grevel::render;

// The HUD with its panels in view.
class reviewHUD : public HUD {
 public:
  using HUD::HUD;
  std::vector<std::pair<std::string, const draw::panel*>> panels() const {
    return {{"card", &card.panel()},    {"selection", &selection.panel()}, {"resources", &resources.panel()},
            {"tooltip", &tips.panel()}, {"minimap", &minimap.panel()},     {"objective", &objective.panel()},
            {"feed", &feed.panel()},    {"idle", &idle.panel()},           {"groups", &groups.panel()},
            {"top", &top.panel()}};
  }
};

void outlineBox(Image& img, int x0, int y0, int w, int h, gr::Color c) {
  for (int x = x0; x < x0 + w; ++x) {
    img.SetColor(x, y0, c);
    img.SetColor(x, y0 + h - 1, c);
  }
  for (int y = y0; y < y0 + h; ++y) {
    img.SetColor(x0, y, c);
    img.SetColor(x0 + w - 1, y, c);
  }
}

TEST(HUDReview, BareHUDForEachFaction) {
  const unit::Race races[] = {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv};
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}};
  for (unit::Race race : races) {
    for (auto [sw, sh] : sizes) {
      hudtest::screen<reviewHUD> scr(race, sw, sh);
      world::World* w = scr.world.get();
      reviewHUD& h = *scr.hud;
      unit::Unit* a = w->SpawnUnit(unit::UnitType::Mite, 0, 500, 500);
      unit::Unit* b = w->SpawnUnit(unit::UnitType::Mite, 0, 600, 500);
      const std::vector<uint64_t> group{a->ID, b->ID};
      ui::RailAction attack;
      attack.Kind = ui::RailOrder;
      attack.Name = "Attack";
      const std::vector<ui::RailAction> rail{attack};
      h.SetRail(rail, group);
      const hudLayout& l = h.Layout();
      h.SetCursor(l.menuBtn.Min.X + 4, l.menuBtn.Min.Y + 4);  // the Menu button's tooltip
      h.Update(*w, resource::PlayerResources{120, 80, 6, 20}, group, 0, 0, sw, sh, 1.0 / 60);

      Image img = scr.drawn({70, 34, 38, 255});
      const gr::Color c{120, 255, 200, 255};
      const auto face = hudart::Face(hudart::WeightMedium, 12);
      for (auto& [name, p] : h.panels()) {
        const auto fr = p->sprite()->frame();
        if (!fr->img) continue;
        outlineBox(img, int(fr->x), int(fr->y), fr->img->width, fr->img->height, c);
        hudart::Text(img, face, int(fr->x) + 3, int(fr->y) + 13, name, {120, 255, 200, 255});
      }
      std::string name =
          std::string(unit::String(race)) + "_" + std::to_string(sw) + "x" + std::to_string(sh);
      std::replace(name.begin(), name.end(), ' ', '-');
      hudtest::writeReview(img, "hud_bare_" + name + ".png");

      // The console covers the bottom-left corner; the middle of the screen shows the match.
      EXPECT_EQ(img.At(2, sh - 2).a, 255) << name;
      EXPECT_NE(img.At(2, sh - 2), (gr::Pixel{70, 34, 38, 255})) << name;
      EXPECT_EQ(img.At(sw / 2, sh / 3), (gr::Pixel{70, 34, 38, 255})) << name;
      // The tab art hangs from the top edge at the right.
      EXPECT_NE(img.At(l.tabX + l.tabW / 2, 2), (gr::Pixel{70, 34, 38, 255})) << name;
    }
  }
}

}  // namespace
}  // namespace corv::hud
