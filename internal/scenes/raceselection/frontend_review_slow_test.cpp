// Review pictures of the screens before a match at 1920 × 1080, written to review/ in the build
// folder: the set-up for each mode, the nine faction card pictures, the options with a failed
// save, and load game with a damaged save.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/png_write.h"
#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/cache.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/loadgame/loadgame.h"
#include "internal/scenes/options/options.h"
#include "internal/scenes/raceselection/raceselection.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::raceselection {
namespace {

namespace fs = std::filesystem;
namespace gr = grevel::render;

// The image is drawn over opaque black first, so its transparent parts come out black in the file.
// A failed write ends only this helper, but still marks the test as failed.
void writePNG(const std::string& name, const gr::Image& img) {
  fs::create_directories("review");
  gr::Image out(img.width, img.height);
  out.Fill({0, 0, 0, 255});
  gr::DrawImage(out, img, 0, 0);
  ASSERT_TRUE(base::WritePNG("review/" + name, out.width, out.height, out.pix.data(), out.stride).ok())
      << name;
}

// The handover values are global, so they are reset before and after each test to keep one test's
// choices out of the next.
class Review : public ::testing::Test {
 protected:
  void SetUp() override {
    static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
    // This must come before the sprite is loaded, since its path is looked up among the embedded
    // assets.
    grevel::fileutil::SetAssetFS(&assets);
    ASSERT_TRUE(gr::LoadSprite("assets/images/concept/corvalinth-key-art-v1.png"));
    handover::Reset();
  }
  void TearDown() override { handover::Reset(); }
  std::shared_ptr<grevel::scene::Context> context(ui::testing::Widgets& w) {
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    // The context points at the fixture's own window, which lives as long as the test.
    ctx->Window = &win;
    return ctx;
  }
  scenetest::FakeWindow win;
};

TEST_F(Review, MatchSetUpInEachMode) {
  // One player selects the sandbox whatever the tutorial flag says. The tutorial replaces the race
  // given here with its own.
  const struct {
    int players;
    bool tutorial;
    unit::Race race;
    const char* name;
  } cases[] = {
      {2, false, unit::Race::Vavuzoviv, "setup_skirmish.png"},
      {2, true, unit::Race::Vavuzoviv, "setup_tutorial.png"},
      {1, false, unit::Race::Rivuziva, "setup_sandbox.png"},
  };
  for (const auto& c : cases) {
    ui::testing::Widgets w;
    // The set-up reads these values once, in start, so they have to be set before it.
    handover::SetPlayerCount(c.players);
    handover::SetTutorialMode(c.tutorial);
    handover::SetPlayerRace(c.race);
    auto r = start(context(w));
    // At scale 1 the second card covers x 690 to 1230 and y 150 to 730. In the tutorial that card
    // is also the chosen one, and chosen wins over hovered.
    w.PointerAt(700, 400);  // over the second card
    w.Frame();
    writePNG(c.name, w.Screen(1920, 1080));
  }
  // A smaller window: everything scales and centres.
  scenetest::FakeWindow small(1280, 800);
  ui::testing::Widgets w;
  auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
  ctx->Window = &small;
  auto r = start(ctx);
  // The scale is min(1280 / 1920, 800 / 1080) = 2/3, so the layout is 720 high and leaves 40
  // pixels above and below.
  writePNG("setup_1280x800.png", w.Screen(1280, 800));
}

TEST_F(Review, TheNineCardPictures) {
  auto cards = paintCards(1);
  gr::Image sheet(3 * 560, 3 * 600);
  sheet.Fill({24, 26, 32, 255});
  for (int f = 0; f < 3; f++) {
    // Factions run across and states down: normal, hovered, chosen. Tiles of 560 × 600 leave 10
    // pixels around each card.
    for (int s = 0; s < 3; s++) gr::DrawImage(sheet, *cards[f][s], 10 + 560 * f, 10 + 600 * s);
  }
  writePNG("cards_nine.png", sheet);
  auto small = paintCards(0.5);
  gr::Image half(3 * 280, 300);
  half.Fill({24, 26, 32, 255});
  // Index 2 is the chosen state.
  for (int f = 0; f < 3; f++) gr::DrawImage(half, *small[f][2], 5 + 280 * f, 5);
  writePNG("cards_half_scale.png", half);
}

TEST_F(Review, OptionsWithAFailedSave) {
  std::string tmpl = (fs::temp_directory_path() / "corv-review-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so from here on tmpl names the new folder.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  // HOME is process-wide, so the old value is kept and put back at the end.
  std::string old = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", tmpl.c_str(), 1);
  { std::ofstream(fs::path(tmpl) / ".corvalinth") << "in the way"; }
  // A plain file now holds the name .corvalinth in HOME, so no folder of that name can be made
  // there.
  settings::Set(settings::defaults());
  ui::testing::Widgets w;
  auto r = options::start(context(w));
  // The codes are USB HID key usages: 81 is the down arrow and 79 the right arrow.
  r->key(81);
  r->key(81);
  r->key(79);
  r->frame();
  writePNG("options_failed_save.png", w.Screen(1920, 1080));
  settings::Set(settings::defaults());
  ::setenv("HOME", old.c_str(), 1);
  fs::remove_all(tmpl);
}

TEST_F(Review, LoadGameWithADamagedSave) {
  std::string tmpl = (fs::temp_directory_path() / "corv-review-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  // Gives the list three readable saves, one quicksave and two numbered slots, each with its own
  // time.
  for (int i = 0; i < 3; i++) {
    save::Snapshot s;
    s.SavedAt =
        *save::ParseRFC3339("2026-12-1" + std::to_string(i) + "T18:2" + std::to_string(i) + ":05+01:00");
    s.Label = i == 0 ? "Quicksave" : "Skirmish on Septum";
    s.World = world::NewSized(320, 320);
    ASSERT_TRUE(
        save::SaveSnapshot(s, tmpl + "/" + (i == 0 ? "quicksave" : "slot" + std::to_string(i)) + ".json")
            .ok());
  }
  { std::ofstream(tmpl + "/broken.json") << "{\"version\": 1, \"wor"; }
  // The file written just above stops in the middle of its JSON, so it cannot be parsed.
  ui::testing::Widgets w;
  auto next = std::make_shared<std::string>();
  auto mu = std::make_shared<std::mutex>();
  auto r = listscene::start(context(w), loadgame::config(tmpl), next, mu);
  // The handlers must be in place before the pointer moves and clicks below.
  r->waitBound();
  w.PointerAt(700, 320);
  w.Frame();
  w.Press(700, 380);  // the damaged save
  writePNG("loadgame_damaged.png", w.Screen(1920, 1080));
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace corv::raceselection
