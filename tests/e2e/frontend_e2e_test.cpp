// The screens before a match, driven as a player would: options saved at once (and full screen
// switched), the match set-up with its cards, pickers and keys, and load game over saves written
// by the game model. Reaching the match is told by its HUD: the console band, the minimap and the
// Menu button are drawn. Pictures of each stage go to build/e2e/<test>/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

constexpr Rect kMapValue{114 + 58 + 8, 790, 420, 58};
constexpr Rect kOpponentValue{700 + 58 + 8, 790, 420, 58};

class Frontend : public GameWindowTest {
 protected:
  using GameWindowTest::launch;
  void launch(int w, int h) { launch(Options{.w = w, .h = h}); }
  bool reachesGame(Image* out) {
    return waitShot([&](const Image& i) { return MatchShown(i); }, 60, out, "game");
  }
  void saves(int count, const std::string& damaged = "") {
    fs::create_directories(folder() / "saves");
    std::string cmd = CORV_BIN_DIR;
    cmd += "/corv_savegen '";
    cmd += (folder() / "saves").string();
    cmd += "' ";
    cmd += std::to_string(count);
    if (!damaged.empty()) {
      cmd += ' ';
      cmd += damaged;
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
};

// A larger screen than the window, so that full screen shows as a change of the window's size.
TEST_F(Frontend, OptionsSaveAtOnceAndSwitchFullScreen) {
  launch(2560, 1440);
  Image menu = menuFrame();
  key("o");
  Image options(1920, 1080);
  ASSERT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, menu, 130, 310, 480, 78) > 8; }, 20, &options,
                       "options"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (auto g = grab()) options = *g;
  Shot(shots, "01-options.png", options);

  key("Right");  // Game speed: Normal → Faster
  const fs::path file = folder() / "settings.json";
  auto holds = [&](const std::string& s) { return ReadFile(file).find(s) != std::string::npos; };
  ASSERT_TRUE(WaitFor([&] { return holds("\"gameSpeed\": 2"); }, 10)) << ReadFile(file);
  const std::string want =
      "{\n  \"scrollSpeed\": 8,\n  \"edgeScroll\": true,\n  \"musicVolume\": 80,\n  \"sfxVolume\": 100,\n"
      "  \"gameSpeed\": 2,\n  \"uiScale\": 100,\n  \"colourSafe\": false,\n  \"reduceFlashing\": false,\n"
      "  \"fullscreen\": false\n}";
  std::string got = ReadFile(file);
  EXPECT_EQ(got, want);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 10);  // 11 lines
  EXPECT_NE(got.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Image faster(1920, 1080);
  // "Normal" becomes "Faster" on the first row.
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, options, 1040, 240, 220, 45) > 2; }, 10,
                       &faster, "faster"));
  Shot(shots, "02-faster.png", faster);

  // Without a window manager the X window keeps its size, but the game takes the screen's: the
  // 1920 × 1080 picture is drawn to fill 2560 × 1440 and the window shows its top-left part.
  auto before = x->geometry(win);
  for (int i = 0; i < 6; i++) key("Down");
  key("Return");  // Fullscreen on
  EXPECT_TRUE(WaitFor([&] { return holds("\"fullscreen\": true"); }, 10)) << ReadFile(file);
  Image full(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, faster, 0, 0, 1920, 1080) > 8; }, 10, &full,
                       "fullscreen"));
  Shot(shots, "03-fullscreen.png", full);
  key("Return");  // and off again
  EXPECT_TRUE(WaitFor([&] { return holds("\"fullscreen\": false"); }, 10)) << ReadFile(file);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, faster, 560, 120, 800, 90) < 3; }, 10,
                       nullptr, "windowed"));
  EXPECT_EQ(x->geometry(win).w, before.w);
  EXPECT_EQ(x->geometry(win).h, before.h);
  key("Escape");
  Image back = menuFrame();
  Shot(shots, "04-menu-again.png", back);
  EXPECT_TRUE(game->running());
}

TEST_F(Frontend, SetUpPicksAFactionMapAndOpponentAndStarts) {
  launch();
  menuFrame();
  key("Return");
  Image setup(1920, 1080);
  ASSERT_TRUE(
      waitShot([](const Image& i) { return SetupShown(i) && Plate(i, kCards[0]) && Plate(i, kCards[2]); }, 60,
               &setup, "setup"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (auto g = grab()) setup = *g;
  Shot(shots, "01-setup.png", setup);

  // 1 marks the first card instead of the third, 3 marks the third again.
  key("1");
  Image first(1920, 1080);
  ASSERT_TRUE(waitShot(
      [&](const Image& i) {
        return MeanDiff(i, setup, 114, 150, 540, 580) > 1 && MeanDiff(i, setup, 1266, 150, 540, 580) > 1;
      },
      10, &first, "first-card"));
  Shot(shots, "02-first-card.png", first);
  key("3");
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, setup, 1266, 150, 540, 580) < 1; }, 10,
                       nullptr, "third-card"));
  key("m");
  Image mapped(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return MeanDiff(i, setup, kMapValue.x, kMapValue.y, kMapValue.w, kMapValue.h) > 2;
      },
      10, &mapped, "map"));
  key("d");
  Image opponent(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return MeanDiff(i, mapped, kOpponentValue.x, kOpponentValue.y, kOpponentValue.w, kOpponentValue.h) >
               2;
      },
      10, &opponent, "opponent"));
  Shot(shots, "03-map-and-opponent.png", opponent);
  key("Return");
  Image reached(1920, 1080);
  EXPECT_TRUE(reachesGame(&reached));
  Shot(shots, "04-game.png", reached);
  leaveMatch();
}

TEST_F(Frontend, LoadGameResumesAGoodSaveAndRefusesADamagedOne) {
  saves(2, "broken");
  launch();
  menuFrame();
  auto row = [](int i) { return Rect{660, 180 + 60 * i, 600, 50}; };
  auto rows = [&](const Image& i, int n) {
    for (int k = 0; k < n; k++) {
      if (!Plate(i, row(k))) return false;
    }
    return !Plate(i, row(n));
  };
  key("l");
  Image list(1920, 1080);
  ASSERT_TRUE(waitShot([&](const Image& i) { return rows(i, 3); }, 20, &list, "list"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (auto g = grab()) list = *g;
  Shot(shots, "01-three-saves.png", list);

  // The damaged save, last: a log line and a note under the list; the list stays.
  click(960, 325);
  EXPECT_TRUE(WaitFor(
      [&] { return ReadFile(folder() / "corvalinth.log").find("load failed: ") != std::string::npos; }, 10))
      << ReadFile(folder() / "corvalinth.log");
  Image noted(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return MeanDiff(i, list, 660, 362, 600, 30) > 1 && Plate(i, row(0)) && Plate(i, row(1)) &&
               Plate(i, row(2));
      },
      10, &noted, "noted"));
  Shot(shots, "02-damaged-refused.png", noted);

  // The newest good save resumes.
  click(960, 205);
  Image reached(1920, 1080);
  EXPECT_TRUE(reachesGame(&reached));
  Shot(shots, "03-game.png", reached);
  leaveMatch();

  // Thirteen good saves: the twelve newest show, the damaged file is past them.
  saves(13, "broken");
  key("l");
  Image full(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return rows(i, 12); }, 20, &full, "twelve"));
  Shot(shots, "04-twelve-rows.png", full);
  key("Escape");
  menuFrame();
}

}  // namespace
}  // namespace corv::e2e
