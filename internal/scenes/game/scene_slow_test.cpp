// The match scene under load, as a thread checker sees it: a two-player skirmish with its computer
// opponent on the in-process server, the scene's handlers on the engine's bus, and keys, clicks and
// drags raised beside the frames for two minutes of game time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "grevel/key/events.h"
#include "grevel/key/state.h"
#include "grevel/mouse/event.h"
#include "internal/engine/draw/heap.h"
#include "internal/network/fake_time_test.h"
#include "internal/scenes/game/scene.h"
#include "internal/scenes/game/testing_test.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::game {
namespace {

using namespace std::chrono_literals;

class viewWindow : public scenetest::FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  void SetViewport(grevel::intgeom::Point2 p) override {
    std::scoped_lock l(mu_);
    view_ = p;
  }
  grevel::intgeom::Point2 Viewport() const override {
    std::scoped_lock l(mu_);
    return view_;
  }

 private:
  mutable std::mutex mu_;
  grevel::intgeom::Point2 view_{0, 0};
};

TEST(HeadlessMatch, KeysClicksAndDragsBesideTheFramesForTwoMinutes) {
  handover::Reset();
  handover::SetPlayerCount(2);
  handover::SetTutorialMode(false);
  handover::SetPlayerRace(unit::Race::Vavuzoviv);
  TempDir dir;
  network::TestTime serverTime;
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + std::chrono::hours(1)};
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  viewWindow win{1920, 1080};
  grevel::key::State keys;
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [c, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = c;
  ctx->Window = &win;
  ctx->Handler = bus.get();
  ctx->CallerMap = callers.get();
  ctx->State = &keys;
  ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());

  sceneHooks hooks;
  hooks.Clock = &clock;
  hooks.LocalMatch = [&] {
    localSetup ls;
    ls.Time = &serverTime;
    ls.ReplayDir = dir.file("replays");
    ls.UnixSeconds = [] { return int64_t{1700000000}; };
    ls.UnixNanos = [] { return int64_t{11}; };
    return newLocalMatch(ls);
  };
  auto s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);

  // Keys the input handler and the camera answer: digits with and without Ctrl, letters of the
  // card, Space, Backspace, Delete, the arrows.
  const std::vector<uint32_t> codes = {30, 31, 32, 4,  5,  7,  9,  10, 17, 20,
                                       22, 44, 42, 76, 79, 80, 81, 82, 14, 5};
  std::mt19937 rng(5);
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto mouse = [&](double x, double y, grevel::mouse::Button b,
                   grevel::event::EventID<grevel::mouse::EventPtr> t) {
    const auto e = grevel::mouse::NewEvent(x, y, b, t);
    grevel::mouse::SetLatestEvent(e);
    return grevel::event::TriggerOn<grevel::mouse::EventPtr>(*bus, t,
                                                             std::make_shared<grevel::mouse::Event>(e));
  };

  grevel::task::Signal lastFrame;
  bool framed = false;
  int frames = 0;
  // 2400 steps of 50 ms: two minutes of game time at the normal pace; a frame every 3 steps.
  for (int step = 0; step < 2400; step += 3) {
    serverTime.Run(150ms);
    clock.Advance(150ms);
    if (framed) lastFrame.Wait();
    grevel::event::EnterPayload p;
    p.FramesElapsed = frames++;
    p.SinceLastFrame = 150ms;
    lastFrame = grevel::event::TriggerOn(*bus, grevel::event::Enter, p);
    framed = true;
    // Beside the frame: a key, and now and then a click, a right click or a drag.
    std::vector<grevel::task::Signal> input;
    grevel::key::Event k;
    k.Code = codes[static_cast<size_t>(step / 3) % codes.size()];
    k.Direction = grevel::key::DirPress;
    if (step % 21 == 0) keys.SetDown(224);
    input.push_back(grevel::event::TriggerOn(*bus, grevel::key::Down(k.Code), k));
    const double x = coord(100, 1800), y = coord(80, 1000);
    switch ((step / 3) % 4) {
      case 0:
        input.push_back(mouse(x, y, grevel::mouse::ButtonLeft, grevel::mouse::Press));
        input.push_back(mouse(x + 200, y + 150, grevel::mouse::ButtonLeft, grevel::mouse::Drag));
        break;
      case 1:
        input.push_back(mouse(x, y, grevel::mouse::ButtonLeft, grevel::mouse::Release));
        break;
      case 2:
        input.push_back(mouse(x, y, grevel::mouse::ButtonRight, grevel::mouse::Press));
        break;
      default:
        input.push_back(mouse(x, y, grevel::mouse::ButtonNone, grevel::mouse::Drag));
        break;
    }
    for (auto& sig : input) sig.Wait();
    if (step % 21 == 0) keys.SetUp(224);
  }
  lastFrame.Wait();
  uint32_t tick = 0;
  s->m->read([&](const world::World& w) { tick = w.TickNum; });
  EXPECT_GE(tick, 2400u);
  EXPECT_FALSE(s->ended.load());

  // Esc while the world steps: disarms what the keys armed, then opens the menu, where "Leave match"
  // (Up wraps to it) asks twice, then leaves.
  const auto press = [&](uint32_t code) {
    grevel::key::Event k;
    k.Code = code;
    k.Direction = grevel::key::DirPress;
    auto sig = grevel::event::TriggerOn(*bus, grevel::key::Down(code), k);
    serverTime.Advance(50ms);
    sig.Wait();
  };
  const auto menuOpen = [&] { return s->handler->WithLock([&] { return s->menuOpen(); }); };
  // A decided match is left by Esc itself.
  for (int i = 0; i < 20 && !menuOpen() && !s->ended.load(); ++i) press(41);
  if (!s->ended.load()) {
    ASSERT_TRUE(menuOpen());
    for (uint32_t code : {82u, 40u, 40u}) press(code);
  }
  EXPECT_TRUE(s->ended.load());
  finish(s);
  bus->WaitIdle();
  s.reset();
  cancel();
  handover::Reset();
}

}  // namespace
}  // namespace corv::game
