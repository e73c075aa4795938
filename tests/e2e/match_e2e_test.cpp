// A match played as a player plays it, on an X server of its own (1920 × 1080) with a fresh home
// folder and silent audio, driven by xdotool: a skirmish from the menu with a box selection and
// orders, the tutorial's first objective, a crafted last stand won to the score screen, and a
// sandbox that never ends. Orders are checked in the match's own auto-recorded replay; the screen
// by probes at the HUD's 1920 × 1080 layout. Pictures of each stage go to build/e2e/<test>/.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

using grevel::render::Image;

class Match : public GameWindowTest {
 protected:
  void launch() { GameWindowTest::launch(Options{.pointerX = 960, .pointerY = 500}); }
};

TEST_F(Match, ASkirmishStartsAndTakesSelectionAndOrders) {
  launch();
  menuFrame();
  key("Return");
  setupFrame();
  key("3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "01-setup.png", now());
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shown = now();
  Shot(shots, "02-match.png", shown);
  EXPECT_GT(Spread(shown, kConsole), 8);
  EXPECT_GT(Spread(shown, kMinimap), 4);
  EXPECT_GT(Spread(shown, kMenuButton), 4);

  Pictures p{shots, 3};
  orderWorkers(p);
  leaveMatch();
}

TEST_F(Match, TheTutorialAdvancesWhenAWorkerIsTrained) {
  launch();
  menuFrame();
  Pictures p{shots, 1};
  tutorialFirstObjective(p);
  leaveMatch();
}

TEST_F(Match, ALastStandEndsInVictoryAndTheScore) {
  launch();
  menuFrame();
  Pictures p{shots, 1};
  winLastStand(p);
  key("Escape");
  menuFrame();
}

TEST_F(Match, ASandboxHasNoEnd) {
  launch();
  menuFrame();
  key("s");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const Image later = now();
  Shot(shots, "01-sandbox-20s.png", later);
  EXPECT_TRUE(MatchShown(later));
  auto f = NewestFrame(replays());
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["world"].value("WinnerID", -1), -1);
  EXPECT_GT((*f)["tick"].get<int>(), 300) << "the match ran";
  leaveMatch();
}

}  // namespace
}  // namespace corv::e2e
