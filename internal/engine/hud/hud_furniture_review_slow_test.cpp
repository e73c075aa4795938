// Review pictures of the whole in-match HUD, written into the build folder
// (review/hud_furniture_*.png): a scripted moment for each faction at 1920×1080 and once at
// 1280×720 (three notices, the objective, a ping, idle workers, the Menu button hovered, groups
// 1-3 with one active, one unit selected), and the victory banner over its veil.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/ui/rail.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

namespace gr = grevel::render;

const char* raceName(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return "rivuziva";
    case unit::Race::RirudiViruzezo:
      return "rirudi";
    default:
      return "vavuzoviv";
  }
}

void moment(unit::Race race, int sw, int sh) {
  hudtest::screen<> scr(race, sw, sh, 6000, 4000);
  world::World* w = scr.world.get();
  HUD& h = *scr.hud;
  w->EnsurePlayer(1);
  const unit::UnitType worker = ui::LoadoutFor(race).Worker;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(w->SpawnUnit(worker, 0, 800 + 90 * i, 900)->ID);
  for (int i = 0; i < 8; ++i) w->SpawnUnit(worker, 1, 4800 + 70 * i, 3000);

  player::Player p(0);
  p.AssignGroup(1, std::vector<uint64_t>{ids[0]});
  p.AssignGroup(2, std::vector<uint64_t>{ids[1], ids[2], ids[3]});
  p.AssignGroup(3, std::vector<uint64_t>{ids[4], ids[5]});
  p.Select(std::vector<uint64_t>{ids[0]});
  const std::vector<uint64_t> selected{ids[0]};
  h.SetRail({}, selected);
  h.SetObjective("Gather 200 biomass and build a second hatchery");
  h.PushNotification("Worker produced");
  h.PushNotification("Base under attack");
  h.PushNotification("Worker produced");
  h.PushNotification("F1  Tech tree and controls");
  h.Ping(4000, 2600);
  const Rect m = h.Layout().menuBtn;
  h.SetCursor(m.Min.X + 4, m.Min.Y + 4);
  for (int f = 0; f < 20; ++f) {
    h.SetControlGroups(p);
    h.Update(*w, w->Players[0], selected, 900, 500, sw, sh, 1.0 / 60);
    h.SetIdleWorkers(3);
  }

  const Image img = scr.drawn({58, 24, 30, 255});
  const std::string tag = std::string(raceName(race)) + "_" + std::to_string(sw) + "x" + std::to_string(sh);
  hudtest::writeReview(img, "hud_furniture_" + tag + ".png");

  h.SetVictoryText("Victory");
  h.SetVictoryDetail("Every enemy structure destroyed  ·  14:32");
  h.Update(*w, w->Players[0], selected, 900, 500, sw, sh, 1.0 / 60);
  const Image v = scr.drawn({58, 24, 30, 255});
  hudtest::writeReview(v, "hud_victory_" + tag + ".png");
  // The veil darkens the middle of the screen.
  EXPECT_LT(v.At(10, sh / 2 + 30).r, 58);
}

TEST(HudFurnitureReview, EachFactionAndASmallWindow) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  for (unit::Race r : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv})
    moment(r, 1920, 1080);
  moment(unit::Race::RirudiViruzezo, 1280, 720);
  grevel::fileutil::SetAssetFS(nullptr);
}

}  // namespace
}  // namespace corv::hud
