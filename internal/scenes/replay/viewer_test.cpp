/*
 * Checks the playback clock and status text on plain values first, then a whole viewer running on
 * real replay files, a widget fixture and a fake window. The Viewer fixture starts a run with
 * open(), steps it with frames() and sends keys through the event bus with press(). Before each
 * step it waits for the decoder, so the expected status depends on the number of calls and not on
 * the speed of the machine. Scene changes are seen as the fake window's counter and the shared
 * next string.
 */
#include "internal/scenes/replay/viewer.h"

#include <gtest/gtest.h>

#include "internal/domain/replay/recorded_files_test.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::replayview {
namespace {

// Three doublings give speed 8. After 667 ticks the counter is 5336, and 5336 / 60 is 88; one more
// tick makes 5344, which gives 89, the last of 90. The 5000 further ticks show that the index
// stays there while the counter grows.
TEST(Playback, NinetyFramesAtSpeedEightReachTheLastAfter668TicksAndStay) {
  playback p;
  for (int i = 0; i < 3; i++) p.faster();
  ASSERT_EQ(p.speed, 8);
  for (int i = 0; i < 667; i++) p.tick();
  EXPECT_EQ(p.shown(90), 88);
  p.tick();
  EXPECT_EQ(p.shown(90), 89);
  EXPECT_EQ(statusText(89 * 20, p.shown(90), 90, p.speed, p.paused, -1), "t=89s   frame 90/90   x8");
  for (int i = 0; i < 5000; i++) p.tick();
  EXPECT_EQ(p.shown(90), 89);
}

// The fourth press in each direction changes nothing: the speed stays at 8 going up and at 1 going
// down.
TEST(Playback, ArrowsDoubleAndHalveTheSpeedWithinOneToEight) {
  playback p;
  std::vector<int> up, down;
  for (int i = 0; i < 4; i++) {
    p.faster();
    up.push_back(p.speed);
  }
  for (int i = 0; i < 4; i++) {
    p.slower();
    down.push_back(p.speed);
  }
  EXPECT_EQ(up, (std::vector<int>{2, 4, 8, 8}));
  EXPECT_EQ(down, (std::vector<int>{4, 2, 1, 1}));
}

// 70 ticks at speed 2 make 140, which is frame index 2. The 500 paused ticks add nothing, and the
// first tick after the pause adds 2 again.
TEST(Playback, PausedTheCounterStands) {
  playback p;
  p.faster();
  for (int i = 0; i < 70; i++) p.tick();
  p.togglePause();
  for (int i = 0; i < 500; i++) p.tick();
  EXPECT_EQ(p.counter, 140);
  EXPECT_EQ(p.shown(10), 2);
  p.togglePause();
  p.tick();
  EXPECT_EQ(p.counter, 142);
}

// Seconds are cut, not rounded: tick 1219 still reads 60s. The shown index counts from 0 and the
// text from 1, and the pause mark comes before the damage mark.
TEST(StatusText, SecondsFramesSpeedPauseAndDamage) {
  struct Case {
    uint32_t tick;
    int shown, total, speed;
    bool paused;
    int damaged;
    const char* want;
  };
  const Case cases[] = {
      {1180, 59, 90, 1, false, -1, "t=59s   frame 60/90   x1"},
      {1200, 60, 90, 2, false, -1, "t=60s   frame 61/90   x2"},
      {1219, 60, 90, 4, true, -1, "t=60s   frame 61/90   x4   [PAUSED]"},
      {0, 0, 1, 1, false, -1, "t=0s   frame 1/1   x1"},
      {400, 20, 21, 8, false, 21, "t=20s   frame 21/21   x8   [damaged after frame 21]"},
      {400, 20, 21, 1, true, 21, "t=20s   frame 21/21   x1   [PAUSED]   [damaged after frame 21]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusText(c.tick, c.shown, c.total, c.speed, c.paused, c.damaged), c.want);
  }
}

// A started viewer on the widget fixture.
class Viewer : public replay::testing::ReplayFiles {
 protected:
  void SetUp() override {
    ReplayFiles::SetUp();
    handover::Reset();
  }
  // Stops the decoding by hand, because the frame binding holds the run too and r.reset() alone
  // need not destroy it. This comes before the base class tears down.
  void TearDown() override {
    if (r != nullptr) r->cache()->stop();
    r.reset();
    handover::Reset();
    ReplayFiles::TearDown();
  }
  std::shared_ptr<run> open(const std::string& path) {
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    r = start(ctx, path, next, mu);
    // Each reading moves the clock on by a sixtieth of a second, so the camera's step does not
    // depend on real time. It is set only after start() has returned a run.
    if (r != nullptr) r->now = [this] { return clock += 1.0 / 60; };
    return r;
  }
  // n frame handler calls, each once the frame it wants is decoded.
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      // Without this wait a slow decoder would leave the previous world on screen and the status
      // would lag behind the count.
      r->settle();
      w.Frame();
    }
  }
  // A key press as the engine delivers it to a binding of that key.
  void press(uint32_t code) {
    grevel::key::Event k;
    k.Code = code;
    // Waits for the handlers to finish, so the test can check the result on its next line.
    grevel::event::TriggerOn(*w.bus, grevel::key::Down(code), k).Wait();
  }
  std::string logOf(const std::string& path) {
    ::testing::internal::CaptureStdout();
    open(path);
    return ::testing::internal::GetCapturedStdout();
  }

  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::shared_ptr<std::string> next = std::make_shared<std::string>("replay");
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<run> r;
  double clock = 0;
};

// Follows the counter: 60 calls at speed 1 reach 60, 30 at speed 2 reach 120, and 200 paused calls
// leave it there. Two left presses go from 2 to 1 and stay at 1; 1000 more calls reach 1120, far
// past the end, so the fifth frame stays.
TEST_F(Viewer, PlaysAtTheRecordedPaceWithSpeedAndPause) {
  ASSERT_NE(open(record("r.jsonl", 5)), nullptr);
  EXPECT_EQ(*next, "menu");
  EXPECT_EQ(win.nextScenes.load(), 0);
  frames(1);
  EXPECT_EQ(r->status(), "t=0s   frame 1/5   x1");
  frames(59);
  EXPECT_EQ(r->status(), "t=1s   frame 2/5   x1");
  press(79);  // right arrow
  frames(30);
  EXPECT_EQ(r->status(), "t=2s   frame 3/5   x2");
  press(44);  // space bar
  frames(200);
  EXPECT_EQ(r->state().counter, 120);
  EXPECT_EQ(r->status(), "t=2s   frame 3/5   x2   [PAUSED]");
  press(44);
  press(80);
  press(80);
  EXPECT_EQ(r->state().speed, 1);
  frames(1000);
  EXPECT_EQ(r->status(), "t=4s   frame 5/5   x1");
  EXPECT_EQ(win.nextScenes.load(), 0);
  press(41);  // Esc
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(r->nextScene(), "menu");
}

TEST_F(Viewer, TheCameraCoversTheRecordedMap) {
  ASSERT_NE(open(record("big.jsonl", 2, 6400, 4800)), nullptr);
  EXPECT_EQ(r->cam()->WorldW, 6400);
  EXPECT_EQ(r->cam()->WorldH, 4800);
}

TEST_F(Viewer, ADamagedReplayPlaysToItsLastGoodFrameAndSaysSo) {
  const std::string path = record("torn.jsonl", 4);
  const auto ls = lines(path);
  write(path, read(path) + ls[2].substr(0, 25));
  ASSERT_NE(open(path), nullptr);
  press(79);
  press(79);
  press(79);
  // This is 105 calls at speed 8, a counter of 840 or frame index 14, well past the last good
  // index of 3.
  frames(60 * 6 / 8 + 60);
  EXPECT_EQ(r->status(), "t=3s   frame 4/4   x8   [damaged after frame 4]");
  EXPECT_EQ(r->shownFrame(), 3);
}

TEST_F(Viewer, NothingToPlayLogsWhyAndReturnsToTheMenu) {
  const std::string good = record("good.jsonl", 2);
  const auto ls = lines(good);
  struct Case {
    std::string name, text, log;
  };
  const Case cases[] = {
      {"headeronly", ls[0], "replay load failed: no frames\n"},
      {"empty", "", "replay load failed: empty replay file\n"},
      {"future", "{\"version\":2,\"recordedAt\":\"2026-01-02T15:04:05Z\",\"label\":\"x\"}\n" + ls[1],
       "replay load failed: unsupported replay version 2\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name + ".jsonl");
    write(path, c.text);
    *next = "replay";
    EXPECT_EQ(logOf(path), c.log);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(*next, "menu");
    // Each failed start asks the window for exactly one scene change.
    EXPECT_EQ(win.nextScenes.load(), ++n);
  }
  // A file the decoder cannot read: its error after the colon.
  write(file("junk.jsonl"), "not json\n");
  EXPECT_EQ(logOf(file("junk.jsonl")).rfind("replay load failed: decoding header: ", 0), 0u);
  // No path: back at once, without a line.
  EXPECT_EQ(logOf(""), "");
  // The unreadable file and the empty path add one change each to the n counted in the loop.
  EXPECT_EQ(win.nextScenes.load(), n + 2);
}

// The path names no replay, so Start fails, logs and asks for the next scene; End must still clear
// the path.
TEST(ReplayScene, TheEndClearsThePathAndGoesWhereTheRunSaid) {
  handover::SetReplayPath("/nowhere/r.jsonl");
  auto s = SceneDef();
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
  ctx->Window = &win;
  ::testing::internal::CaptureStdout();
  s.Start(ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("replay load failed: ", 0), 0u) << out;
  EXPECT_EQ(win.nextScenes.load(), 1);
  auto [name, result] = s.End();
  EXPECT_EQ(name, "menu");
  EXPECT_EQ(handover::ReplayPath(), "");
  handover::Reset();
}

}  // namespace
}  // namespace corv::replayview
