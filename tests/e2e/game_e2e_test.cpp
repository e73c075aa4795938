// The game as a player starts it: on an X server of its own (1920 × 1080, no window manager),
// with a fresh home folder and silent audio, driven by xdotool. Pictures of each stage go to
// build/e2e/<test>/. Waits are on files, log lines and pixel probes at the menu's layout, each
// with a time-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

// Where the menu's plates are at 1920 × 1080 (Skirmish and Quit are shared).
constexpr Rect kSandbox{130, 612, 234, 58};
constexpr Rect kMenuBlurb{130, 910, 240, 24};  // the start of the description line under the buttons

class Game : public GameWindowTest {
 protected:
  // Starts an X server of the given size and the game on it.
  void launch(std::vector<std::string> env = {}, fs::path cwd = {}, int w = 1920, int h = 1080) {
    GameWindowTest::launch(Options{.env = std::move(env), .cwd = std::move(cwd), .w = w, .h = h});
  }

  // Waits for the menu's first frame: the three probed plates stand out from the background.
  Image menuFrame() {
    std::optional<Image> img;
    bool ok = waitGrab(plates, 60, &img);
    EXPECT_TRUE(ok) << "the menu did not appear; " << game->output();
    return img.value_or(Image(1920, 1080));
  }
  static bool plates(const Image& img) {
    return Plate(img, kSkirmish) && Plate(img, kSandbox) && Plate(img, kQuit);
  }
  // More than one colour on screen: a scene has drawn, not a blank hand-over frame.
  static bool drawn(const Image& img) {
    const auto first = img.At(0, 0);
    for (int y = 0; y < img.height; y += 32)
      for (int x = 0; x < img.width; x += 32) {
        const auto p = img.At(x, y);
        if (std::abs(p.r - first.r) + std::abs(p.g - first.g) + std::abs(p.b - first.b) > 24) return true;
      }
    return false;
  }
  // Waits until the picture in r differs from (or matches, when same) the reference.
  bool waitRegion(const Image& ref, Rect r, bool same, double seconds = 20,
                  std::optional<Image>* out = nullptr) {
    std::optional<Image> img;
    bool ok = WaitFor(
        [&] {
          img = grab();
          if (!img || img->width < ref.width || img->height < ref.height) return false;
          double d = MeanDiff(*img, ref, r.x, r.y, r.w, r.h);
          return same ? d < 3 : d > 8;
        },
        seconds);
    if (out != nullptr) *out = img;
    if (!ok && img) {
      // What the screen showed instead, for whoever reads the failure.
      Shot(shots, "failed-" + std::to_string(++failures) + ".png", *img);
      std::printf("region (%d,%d %dx%d) differs from the reference by %.2f\n", r.x, r.y, r.w, r.h,
                  MeanDiff(*img, ref, r.x, r.y, r.w, r.h));
    }
    return ok;
  }

  int failures = 0;
};

TEST_F(Game, OpensOnTheMenuWithItsLogs) {
  launch();
  Image menu = menuFrame();
  auto firstFrame = std::chrono::steady_clock::now() - game->started();
  std::printf("launch to the first menu frame: %.0f ms (goal 3000 ms)\n",
              std::chrono::duration<double, std::milli>(firstFrame).count());
  Shot(shots, "01-menu.png", menu);
  EXPECT_EQ(x->title(win), "Corvalinth");

  std::string log = ReadFile(folder() / "corvalinth.log");
  std::string first = log.substr(0, log.find('\n'));
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Corvalinth v0\.2\.8, linux/amd64$)")))
      << first;
  EXPECT_EQ(log.find("audio init failed"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(folder() / "crash.log"));
  EXPECT_FALSE(fs::exists(folder() / "settings.json"));

  // The pointer on Tutorial shows its description under the buttons.
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " 300 530"));
  std::optional<Image> hovered;
  EXPECT_TRUE(waitRegion(menu, kMenuBlurb, false, 10, &hovered));
  if (hovered) Shot(shots, "02-hovered-blurb.png", *hovered);
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " 1800 60"));
  EXPECT_TRUE(waitRegion(menu, kMenuBlurb, true));
}

TEST_F(Game, EveryKeyReachesItsSceneAndEscReturns) {
  launch();
  Image menu = menuFrame();
  for (const char* k : {"Return", "n", "t", "s", "l", "r", "e", "o", "c"}) {
    key(k);
    EXPECT_TRUE(waitRegion(menu, kSkirmish, false)) << k << " did not leave the menu";
    // The menu is gone as soon as a blank hand-over frame shows, while the next scene may still be
    // making its pictures and binding its keys: press Esc once it has drawn itself, as a player would.
    std::optional<Image> shown;
    EXPECT_TRUE(waitGrab(drawn, 20, &shown)) << k << " showed nothing";
    key("Escape");
    EXPECT_TRUE(waitRegion(menu, kSkirmish, true)) << "Esc did not return from " << k;
  }
  EXPECT_TRUE(game->running());
}

TEST_F(Game, EscWarnsAndASecondEscWithinThreeSecondsQuits) {
  launch();
  Image menu = menuFrame();
  key("Escape");
  std::optional<Image> warned;
  ASSERT_TRUE(waitRegion(menu, kMenuBlurb, false, 2.5, &warned));
  Shot(shots, "03-warning.png", *warned);
  EXPECT_TRUE(game->running());
  secondEscQuits();
}

TEST_F(Game, EscAfterTheWindowWarnsAgain) {
  launch();
  Image menu = menuFrame();
  key("Escape");
  ASSERT_TRUE(waitRegion(menu, kMenuBlurb, false, 2.5));
  // The warning goes when its three seconds are up; a fourth second to be sure.
  ASSERT_TRUE(waitRegion(menu, kMenuBlurb, true, 6));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  key("Escape");
  EXPECT_TRUE(waitRegion(menu, kMenuBlurb, false, 2.5));
  EXPECT_TRUE(game->running());
  secondEscQuits();
}

TEST_F(Game, AClickOnQuitExitsAtOnce) {
  launch();
  menuFrame();
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " 200 850 click 1"));
  EXPECT_EQ(game->wait(10), 0) << game->output();
}

TEST_F(Game, ASecondStartEmptiesTheLogAndKeepsTheCrashLog) {
  launch();
  menuFrame();
  key("Escape");
  key("Escape");
  ASSERT_EQ(game->wait(10), 0);
  { std::ofstream(folder() / "corvalinth.log", std::ios::app) << "a line of the first run\n"; }
  { std::ofstream(folder() / "crash.log", std::ios::app) << "an earlier report\n"; }
  game.reset();
  x.reset();
  launch();
  menuFrame();
  EXPECT_EQ(ReadFile(folder() / "corvalinth.log").find("a line of the first run"), std::string::npos);
  EXPECT_EQ(ReadFile(folder() / "crash.log"), "an earlier report\n");
}

// Without a window manager nothing on the X server takes the full-screen request (SDL asks the
// window manager for it), so this checks that both files start the game on its menu and that a
// broken file neither stops it nor is replaced; the request itself is the shell's display test's.
TEST_F(Game, FullScreenSettingsAndABrokenFileStillOpenTheMenu) {
  for (const char* file : {R"({"fullscreen": true})", R"({"fullscreen": tru)"}) {
    fs::create_directories(folder());
    { std::ofstream(folder() / "settings.json") << file; }
    launch();
    Image menu = menuFrame();
    EXPECT_TRUE(plates(menu)) << file;
    EXPECT_EQ(ReadFile(folder() / "settings.json"), file);
    EXPECT_FALSE(x->fullscreen(win) && std::string(file).find("tru)") != std::string::npos) << file;
    game.reset();
    x.reset();
  }
}

TEST_F(Game, WithoutAHomeFolderTheLogsGoToTheWorkingFolder) {
  fs::path work = home / "work";
  fs::create_directories(work);
  launch({"HOME="}, work);
  menuFrame();
  EXPECT_TRUE(fs::exists(work / "corvalinth.log"));
  EXPECT_TRUE(fs::exists(work / "crash.log"));
  EXPECT_NE(ReadFile(work / "corvalinth.log").find("Corvalinth v0.2.8, linux/amd64"), std::string::npos);
}

TEST_F(Game, CreditsPageWithTheKeysAndARightClickReturns) {
  launch();
  Image menu = menuFrame();
  key("c");
  std::optional<Image> credits;
  ASSERT_TRUE(waitRegion(menu, kSkirmish, false, 10, &credits));
  // Let the rows settle, then page down and to the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  credits = grab();
  ASSERT_TRUE(credits);
  Shot(shots, "04-credits.png", *credits);
  key("Next");
  std::optional<Image> paged;
  EXPECT_TRUE(waitRegion(*credits, kCreditRows, false, 10, &paged));
  if (paged) Shot(shots, "05-credits-page-down.png", *paged);
  key("End");
  std::optional<Image> end;
  if (paged) {
    EXPECT_TRUE(waitRegion(*paged, kCreditRows, false, 10, &end));
  }
  if (end) Shot(shots, "06-credits-end.png", *end);
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " 1800 60 click 3"));
  EXPECT_TRUE(waitRegion(menu, kSkirmish, true));
}

TEST_F(Game, MakeRunStartsTheGame) {
  x = std::make_unique<Xvfb>();
  ASSERT_TRUE(x->ok());
  game = std::make_unique<Program>(
      std::vector<std::string>{"/usr/bin/make", "--no-print-directory", "-C", CORV_SOURCE_DIR, "run",
                               "BUILD=" + std::string(CORV_BIN_DIR), "JOBS=3"},
      std::vector<std::string>{"DISPLAY=" + x->display(), "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy"},
      home, shots / "output.txt");
  ASSERT_TRUE(WaitFor([&] { return (win = x->findWindow("Corvalinth")) != 0 || !game->running(); }, 60))
      << game->output();
  ASSERT_NE(win, 0u) << game->output();
  x->xdotool("windowfocus --sync " + std::to_string(win));
  menuFrame();
  key("Escape");
  key("Escape");
  EXPECT_EQ(game->wait(20), 0) << game->output();
}

}  // namespace
}  // namespace corv::e2e
