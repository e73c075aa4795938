/*
 * Tests the menu's picture, layout and icon helpers as plain functions, then its choices, then a
 * running menu. The Choose tests pass entries to choose() on a fake window and read back which
 * scene was asked for and what the handover holds. The MenuRun tests start a menu on the widget
 * fixture and feed it pointer positions, button numbers and a clock they move by hand. Handover
 * values outlive a single test, so both fixtures reset them before and after.
 */
#include "internal/scenes/menu/menu.h"

#include <gtest/gtest.h>

#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/cache.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::menu {
namespace {

using namespace std::chrono_literals;
namespace gr = grevel::render;

TEST(LeftWash, FallsFromTheLeftEdgeInASmoothstepPremultiplied) {
  // The colour's own alpha of 9 leaves no trace in the result. At x = 1, t = 0.75 gives 3t² − 2t³
  // = 0.84375, times 235 is 198.28; red is then 100 · 198.28 / 255 = 77.75, cut to 77. The
  // channels are cut, not rounded.
  auto img = leftWash(4, 2, {100, 200, 50, 9});
  ASSERT_EQ(img.width, 4);
  ASSERT_EQ(img.height, 2);
  // t = 1, 0.75, 0.5, 0.25: a = 235, 198.28…, 117.5, 36.71…
  const gr::Pixel want[4] = {{92, 184, 46, 235}, {77, 155, 38, 198}, {46, 92, 23, 117}, {14, 28, 7, 36}};
  for (int x = 0; x < 4; x++) {
    for (int y = 0; y < 2; y++) EXPECT_EQ(img.At(x, y), want[x]) << x << "," << y;
  }
}

TEST(LeftWash, EmptySizesGiveOneTransparentPixel) {
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {-3, 1}, {3, 0}}) {
    auto img = leftWash(w, h, {255, 255, 255, 255});
    EXPECT_EQ(img.width, std::max(w, 1));
    EXPECT_EQ(img.height, std::max(h, 1));
    if (w <= 0) {
      EXPECT_EQ(img.At(0, 0), (gr::Pixel{0, 0, 0, 0}));
    }
  }
  // A width of one has t = 1 in its single column, so it gets the full 235 even though the colour
  // came with alpha 0.
  EXPECT_EQ(leftWash(1, 1, {255, 0, 0, 0}).At(0, 0), (gr::Pixel{235, 0, 0, 235}));
}

TEST(Layout, FullSizeButtonsSitWhereTheMenuDrawsThem) {
  auto l = layoutFor(1920, 1080);
  EXPECT_EQ(l.s, 1);
  // The small buttons stand in two columns: 130 + 234 + 12 = 376, and the pair ends at 610 like
  // the wide ones. Their rows are 70 apart (58 high plus 12), and yEnd is one such step below the
  // last row's top: 822 + 70 = 892.
  const box want[10] = {{130, 310, 480, 78}, {130, 402, 480, 78}, {130, 494, 480, 78}, {130, 612, 234, 58},
                        {376, 612, 234, 58}, {130, 682, 234, 58}, {376, 682, 234, 58}, {130, 752, 234, 58},
                        {376, 752, 234, 58}, {130, 822, 234, 58}};
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(l.buttons[i].X, want[i].X) << i;
    EXPECT_EQ(l.buttons[i].Y, want[i].Y) << i;
    EXPECT_EQ(l.buttons[i].W, want[i].W) << i;
    EXPECT_EQ(l.buttons[i].H, want[i].H) << i;
  }
  EXPECT_EQ(l.yEnd, 892);
}

TEST(Layout, ScalesWithTheSmallerRatioAndFallsBackForEmptyScreens) {
  auto l = layoutFor(1280, 720);
  EXPECT_DOUBLE_EQ(l.s, 2.0 / 3.0);
  // 130 · 2/3 = 86.67 rounds to 87, and 310 · 2/3 = 206.67 to 207.
  EXPECT_EQ(l.buttons[0].X, 87);
  EXPECT_EQ(l.buttons[0].Y, 207);
  EXPECT_EQ(l.buttons[0].W, 320);
  EXPECT_EQ(l.buttons[0].H, 52);
  // A wide screen scales by its height.
  EXPECT_DOUBLE_EQ(layoutFor(3840, 1080).s, 1.0);
  // One empty or negative side is enough to replace the screen with 1920 × 1080 at scale 1, which
  // puts the last button back at 822.
  for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 1080}, {1920, 0}, {-5, -5}}) {
    auto z = layoutFor(w, h);
    EXPECT_EQ(z.W, 1920);
    EXPECT_EQ(z.H, 1080);
    EXPECT_EQ(z.buttons[9].Y, 822);
  }
  // Halves round away from zero: 2.5 → 3.
  EXPECT_EQ(px(5, 0.5), 3);
  EXPECT_EQ(px(-5, 0.5), -3);
}

class Choose : public ::testing::Test {
 protected:
  void SetUp() override { handover::Reset(); }
  void TearDown() override { handover::Reset(); }
  scenetest::FakeWindow win;
};

TEST_F(Choose, EachEntryLeadsToItsScene) {
  const std::pair<int, const char*> cases[] = {
      {actSkirmish, "race_selection"},   {actOnline, "online"},      {actTutorial, "race_selection"},
      {actSandbox, "race_selection"},    {actLoadGame, "load_game"}, {actReplays, "replay_list"},
      {actMapEditor, "editor_map_list"}, {actOptions, "options"},    {actCredits, "credits"},
  };
  int n = 0;
  for (auto [act, scene] : cases) {
    // One window serves the whole loop, so the running count proves that a choice asks for exactly
    // one scene. Quit must leave that count alone.
    choose(&win, act);
    EXPECT_EQ(win.asked(), scene) << act;
    EXPECT_EQ(win.nextScenes.load(), ++n);
  }
  EXPECT_EQ(win.quits.load(), 0);
  choose(&win, actQuit);
  EXPECT_EQ(win.quits.load(), 1);
  EXPECT_EQ(win.nextScenes.load(), n);
}

// The three choices run without a reset between them, so their order matters: the last block reads
// what the tutorial left behind.
TEST_F(Choose, ModesWriteTheHandOverValues) {
  choose(&win, actSandbox);
  EXPECT_EQ(handover::PlayerCount(), 1);
  EXPECT_FALSE(handover::TutorialMode());
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyMedium);

  choose(&win, actTutorial);
  EXPECT_EQ(handover::PlayerCount(), 2);
  EXPECT_TRUE(handover::TutorialMode());
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyEasy);

  // Skirmish after the tutorial: no tutorial, and the easy bot stays.
  choose(&win, actSkirmish);
  EXPECT_EQ(handover::PlayerCount(), 2);
  EXPECT_FALSE(handover::TutorialMode());
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyEasy);
}

TEST_F(Choose, EveryModeDropsAPendingSaveAndOtherEntriesKeepIt) {
  for (int act : {actSkirmish, actTutorial, actSandbox}) {
    handover::SetPendingSnapshot(std::make_unique<save::Snapshot>());
    choose(&win, act);
    EXPECT_FALSE(handover::HasPendingSnapshot()) << act;
  }
  // One snapshot is set for the whole loop and has to survive all six entries, unlike the loop
  // above, which needs a fresh one per mode.
  handover::SetPendingSnapshot(std::make_unique<save::Snapshot>());
  for (int act : {actOnline, actLoadGame, actReplays, actMapEditor, actOptions, actCredits}) {
    choose(&win, act);
    EXPECT_TRUE(handover::HasPendingSnapshot()) << act;
  }
}

// A started menu on the widget fixture, with a clock the test moves.
class MenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    handover::Reset();
    // What the engine's batch loading puts in the image cache before the menu starts.
    static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
    // The file system is handed over by pointer; being static, it outlives this fixture and serves
    // the later tests too.
    grevel::fileutil::SetAssetFS(&assets);
    ASSERT_TRUE(gr::LoadSprite("assets/images/concept/corvalinth-key-art-v1.png"));
    ASSERT_TRUE(gr::LoadSprite("assets/images/icon.png"));
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    // The clock reads the fixture's `now` at each call, so a test passes time by adding to it.
    r = start(ctx, [this] { return now; });
  }
  void TearDown() override { handover::Reset(); }

  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
  // Declared last, so this reference is dropped first, while the window and the clock it was
  // started with still exist.
  std::shared_ptr<run> r;
};

TEST_F(MenuRun, HoverShowsTheBlurbOfTheButtonUnderThePointer) {
  EXPECT_EQ(r->hover(), -1);
  EXPECT_EQ(r->blurbImage()->width, 1);
  r->frame(130, 310);  // Skirmish's top-left corner, edges included
  EXPECT_EQ(r->hover(), 0);
  EXPECT_EQ(r->blurbImage(), r->blurbFor(0));
  // Quit spans x 130 to 364 in the row at 822, so x = 610 hits nothing there, although it is the
  // right edge of the rows above.
  r->frame(376 + 234, 822);  // right of Quit, which has its row to itself
  EXPECT_EQ(r->hover(), -1);
  r->frame(376 + 234, 752 + 58);  // Credits' bottom-right corner
  EXPECT_EQ(r->hover(), 8);
  EXPECT_EQ(r->blurbImage(), r->blurbFor(8));
  r->frame(5, 5);
  EXPECT_EQ(r->hover(), -1);
  EXPECT_EQ(r->blurbImage()->width, 1);
}

TEST_F(MenuRun, EscWarnsForThreeSecondsAndASecondEscQuits) {
  r->frame(130, 612);
  r->key(9);
  EXPECT_EQ(r->hover(), -2);
  EXPECT_EQ(r->blurbImage(), r->warningImage());
  EXPECT_EQ(win.quits.load(), 0);
  // Hovering during the window keeps the warning.
  now += 2s;
  r->frame(130, 310);
  EXPECT_EQ(r->blurbImage(), r->warningImage());
  // 2 s + 900 ms = 2.9 s after the first Esc, still inside the three seconds.
  now += 900ms;
  r->key(9);
  EXPECT_EQ(win.quits.load(), 1);
}

TEST_F(MenuRun, EscAfterTheWindowWarnsAgainAndHoverReturnsOnTheNextFrame) {
  r->key(9);
  now += 4s;
  // This frame comes 4 s after the warning, so the pointer decides again; the Esc that follows
  // counts as a first one and must not quit.
  r->frame(130, 310);
  EXPECT_EQ(r->hover(), 0);
  EXPECT_EQ(r->blurbImage(), r->blurbFor(0));
  r->key(9);
  EXPECT_EQ(win.quits.load(), 0);
  EXPECT_EQ(r->hover(), -2);
  EXPECT_EQ(r->blurbImage(), r->warningImage());
}

TEST_F(MenuRun, OtherKeysChooseAtOnceAndAClickOnQuitNeedsNoWarning) {
  r->key(8);
  EXPECT_EQ(win.asked(), "credits");
  EXPECT_EQ(win.nextScenes.load(), 1);
  r->waitBound();
  // Quit starts at (130, 822), so this point is one pixel inside it.
  w.Press(131, 823);  // on Quit
  EXPECT_EQ(win.quits.load(), 1);
}

TEST_F(MenuRun, DrawsTheTenButtonsAndSetsTheIconOnce) {
  ASSERT_EQ(r->buttons().size(), 10u);
  EXPECT_TRUE(r->buttons()[0]->Primary);
  for (size_t i = 1; i < 10; i++) EXPECT_FALSE(r->buttons()[i]->Primary) << i;
  EXPECT_EQ(r->buttons()[9]->Hint, "Esc");
  EXPECT_EQ(SceneDef().End().first, "menu") << "an end asked from outside comes back";
  EXPECT_EQ(win.nextScenes.load(), 0);
  auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
  ctx->Window = &win;
  (void)start(ctx, [this] { return now; });
  std::scoped_lock l(win.mu);
  // Once per program run: by the first menu start of this process, whichever test made it.
  EXPECT_LE(win.icons, 1);
  if (win.icons == 1) {
    EXPECT_EQ(win.iconW, 64);
    EXPECT_EQ(win.iconH, 64);
  }
}

TEST(Icon, ScalesAnyPictureTo64) {
  gr::Image src(256, 256);
  src.Fill({200, 40, 40, 255});
  auto icon = iconImage(src);
  EXPECT_EQ(icon.width, 64);
  EXPECT_EQ(icon.height, 64);
  EXPECT_EQ(icon.At(32, 32), (gr::Pixel{200, 40, 40, 255}));
  EXPECT_EQ(icon.At(0, 63), (gr::Pixel{200, 40, 40, 255}));
  gr::Image tiny(3, 2);
  tiny.Fill({10, 20, 30, 255});
  // A 3 × 2 picture fills the whole square, its proportions not kept; the far corner must be
  // opaque and unmixed, with no faded border.
  EXPECT_EQ(iconImage(tiny).At(63, 63), (gr::Pixel{10, 20, 30, 255}));
}

}  // namespace
}  // namespace corv::menu
