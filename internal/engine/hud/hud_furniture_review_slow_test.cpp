// Review pictures of the whole in-match HUD, written into the build folder
// (review/hud_furniture_*.png): a scripted moment for each faction at 1920×1080 and once at
// 1280×720 (three notices, the objective, a ping, idle workers, the Menu button hovered, groups
// 1-3 with one active, one unit selected), and the victory banner over its veil.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/ui/rail.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

namespace gr = grevel::render;

void writePNG(const Image& img, const std::string& name) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const gr::Color c = gr::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  }
  std::filesystem::create_directories("review");
  ASSERT_TRUE(base::WritePNG("review/" + name, img.width, img.height, px.data()).ok());
}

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
  auto w = world::NewSized(6000, 4000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  const unit::UnitType worker = ui::LoadoutFor(race).Worker;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(w->SpawnUnit(worker, 0, 800 + 90 * i, 900)->ID);
  for (int i = 0; i < 8; ++i) w->SpawnUnit(worker, 1, 4800 + 70 * i, 3000);

  scenetest::FakeWindow win(sw, sh);
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->Window = &win;
  ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  HUD h(ctx, *w, race);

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

  Image img(sw, sh);
  img.Fill({58, 24, 30, 255});
  ctx->DrawStack->PreDraw();
  ctx->DrawStack->DrawToScreen(img, {0, 0}, sw, sh);
  const std::string tag = std::string(raceName(race)) + "_" + std::to_string(sw) + "x" + std::to_string(sh);
  writePNG(img, "hud_furniture_" + tag + ".png");

  h.SetVictoryText("Victory");
  h.SetVictoryDetail("Every enemy structure destroyed  ·  14:32");
  h.Update(*w, w->Players[0], selected, 900, 500, sw, sh, 1.0 / 60);
  Image v(sw, sh);
  v.Fill({58, 24, 30, 255});
  ctx->DrawStack->PreDraw();
  ctx->DrawStack->DrawToScreen(v, {0, 0}, sw, sh);
  writePNG(v, "hud_victory_" + tag + ".png");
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
