// The replay library and viewer, driven as a player would, over replays recorded by the game
// model's own recorder into the test's home folder: the library lists them newest first (a damaged
// one too), a replay without frames or with a damaged header logs why and returns to the menu, and
// a good one plays, pauses, scrolls to the far corner of its map and returns on Esc. Pictures of
// each stage go to build/e2e/<test>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "internal/domain/replay/replay.h"
#include "internal/domain/world/world.h"
#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

// The recorded map and where its moving units walk, near the top-left of the first view.
constexpr int kMapW = 6000, kMapH = 4000;
constexpr Rect kMarch{0, 250, 1920, 300};

// MeanDiff over the pixels that are not black, nor beside black, in either picture. Ground the
// painters have not finished yet shows black, and on a busy machine a piece of it may be finished
// while the replay is paused; the edges of the units standing on it change with it.
double PaintedDiff(const Image& a, const Image& b, Rect r) {
  auto black = [](const Image& img, int i, int j) {
    i = std::clamp(i, 0, img.width - 1);
    j = std::clamp(j, 0, img.height - 1);
    const auto p = img.At(i, j);
    return p.r == 0 && p.g == 0 && p.b == 0;
  };
  auto nearBlack = [&](const Image& img, int i, int j) {
    return black(img, i, j) || black(img, i - 2, j) || black(img, i + 2, j) || black(img, i, j - 2) ||
           black(img, i, j + 2);
  };
  return MeanDiff(a, b, r.x, r.y, r.w, r.h,
                  [&](int i, int j) { return nearBlack(a, i, j) || nearBlack(b, i, j); });
}

class Replays : public GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    fs::create_directories(replays());
  }
  // A match of frames recorded seconds on a kMapW × kMapH map: a column of units marching right
  // across the first view, and a cluster of them standing at the map's far corner.
  void record(const std::string& name, int frames) {
    auto rec = replay::NewRecorder((replays() / name).string(), "Auto-recorded session", 20);
    ASSERT_TRUE(rec.ok()) << rec.error().Message();
    auto w = world::NewSized(kMapW, kMapH);
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
    std::vector<uint64_t> marching;
    for (int i = 0; i < 6; i++)
      marching.push_back(w->SpawnUnit(unit::UnitType::Mite, 0, 200, 300 + 40 * i)->ID);
    for (int i = 0; i < 12; i++) {
      (void)w->SpawnUnit(unit::UnitType::Mite, 1, kMapW - 400 + 60 * (i % 4), kMapH - 300 + 60 * (i / 4));
    }
    for (int f = 0; f < frames; f++) {
      w->TickNum = static_cast<uint32_t>(20 * f);
      for (uint64_t id : marching) w->Units.at(id).X = 200 + 60 * f;
      (*rec)->Snap(*w);
    }
    ASSERT_TRUE((*rec)->Close().ok());
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(replays() / name, std::ios::binary) << text;
  }

  static Rect row(int i) { return ListRow(i); }
  Image library(int n) {
    key("r");
    Image img(1920, 1080);
    EXPECT_TRUE(waitShot(
        [&](const Image& i) {
          for (int k = 0; k < n; k++) {
            if (!Plate(i, row(k))) return false;
          }
          return !Plate(i, row(n)) && !Plate(i, kSkirmish);
        },
        20, &img, "library"));
    return img;
  }
  std::string log() const { return ReadFile(folder() / "corvalinth.log"); }
  void pointer(int px, int py) {
    x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(px) + " " +
               std::to_string(py));
  }
};

TEST_F(Replays, TheLibraryListsAndTheViewerPlaysPausesScrollsAndReturns) {
  // Oldest first: a recording without frames, then a 40-second match; and a file that is not one.
  auto empty = replay::NewRecorder((replays() / "replay-1.jsonl").string(), "Auto-recorded session", 20);
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE((*empty)->Close().ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  record("replay-2.jsonl", 40);
  write("junk.jsonl", "this is not a replay\n");
  launch();
  menuFrame();

  // Newest first, the damaged file last.
  Image list = library(3);
  Shot(shots, "01-library.png", settled());

  // Without frames: the reason in the log and back to the menu.
  click(960, row(1).y + 25);
  EXPECT_TRUE(WaitFor([&] { return log().find("replay load failed: no frames\n") != std::string::npos; }, 10))
      << log();
  menuFrame();
  // A header that cannot be read: the decoder's reason.
  library(3);
  click(960, row(2).y + 25);
  EXPECT_TRUE(
      WaitFor([&] { return log().find("replay load failed: decoding header") != std::string::npos; }, 10))
      << log();
  menuFrame();

  // The match plays: the march moves at speed 1.
  library(3);
  click(960, row(0).y + 25);
  Image first(1920, 1080);
  ASSERT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, list, 0, 0, 1920, 1080) > 8; }, 20, &first,
                       "viewer"));
  pointer(960, 540);
  Image a = settled();
  Shot(shots, "02-viewer.png", a);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Image b = settled();
  Shot(shots, "03-viewer-later.png", b);
  EXPECT_GT(MeanDiff(a, b, kMarch.x, kMarch.y, kMarch.w, kMarch.h), 0.3) << "nothing moved at speed 1";

  // Paused, the picture stands. On a busy machine the key and the frames drawn before it reach the
  // screen late: the check starts from the first picture that held for half a second (a viewer that
  // never stops moving fails below all the same), and ground still being painted is left out.
  key("space");
  Image c = settled();
  WaitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Image n = now();
        const bool held = PaintedDiff(c, n, kMarch) < 0.05;
        c = n;
        return held;
      },
      10);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Image d = settled();
  Shot(shots, "04-paused.png", d);
  EXPECT_LT(PaintedDiff(c, d, kMarch), 0.05) << "the picture moved while paused";

  // The pointer at the bottom-right edge scrolls the view over the whole recorded map: far past
  // the first 80 pixels sideways, until it stops at the map's far corner.
  pointer(1919, 1079);
  const auto began = std::chrono::steady_clock::now();
  Image last = settled();
  auto lastChange = began;
  while (std::chrono::steady_clock::now() - lastChange < std::chrono::seconds(3) &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(40)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Image now(1920, 1080);
    if (auto g = grab()) now = *g;
    if (MeanDiff(now, last, 0, 80, 1920, 1000) > 0.5) lastChange = std::chrono::steady_clock::now();
    last = now;
  }
  Shot(shots, "05-far-corner.png", last);
  const double scrolled = std::chrono::duration<double>(lastChange - began).count();
  EXPECT_GT(scrolled, 2.5) << "the view stopped early";
  EXPECT_LT(scrolled, 37) << "the view never stopped";

  key("Escape");
  menuFrame();
  EXPECT_TRUE(game->running());
}

}  // namespace
}  // namespace corv::e2e
