/*
 * Checks the camera's scrolling, dragging and viewport bounds against worked numbers. The
 * CameraStep tests need no window: they feed hand-made StepInput frames to a bare Camera, often
 * through settle until the speeds hold still, and read the result from Snapshot. The
 * CameraOnWindow tests use a real bus and window, where Init must come before events are fired,
 * and compare the engine's viewport. Expected speeds rest on the default scrollSpeed 8 times
 * SpeedPerStep 90, which is 720 pixels per second.
 */
#include "internal/engine/camera/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/events.h"
#include "grevel/mouse/event.h"
#include "grevel/window.h"

namespace corv::camera {
namespace {

using grevel::intgeom::Point2;

// The pointer mid-screen on a 1920×1080 screen: no edge.
StepInput still() {
  StepInput in;
  in.screenW = 1920;
  in.screenH = 1080;
  in.mouseX = 960;
  in.mouseY = 540;
  return in;
}

// Runs frames of dt until the speeds settle.
void settle(Camera& c, const StepInput& in, double dt = 0.1, int frames = 100) {
  // The defaults make ten seconds of frames, over eighty times TauMoving, so what is left of the
  // easing is far below the 1e-6 the tests allow.
  for (int i = 0; i < frames; ++i) c.Step(in, dt);
}

TEST(CameraStep, TargetSpeedsOnOneAxisAndDiagonally) {
  struct Case {
    std::string name;
    bool left, up;
    double wantVX, wantVY;
  };
  // With both axes driven the speed is split so that its length stays 720: 720 / 1.41421 is about
  // 509.1 on each.
  const double diag = 720 / 1.4142135623730951;
  const std::vector<Case> cases = {
      {"left arrow", true, false, -720, 0},
      {"up arrow", false, true, 0, -720},
      {"both", true, true, -diag, -diag},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Camera c(4000, 3000);
    auto in = still();
    in.left = k.left;
    in.up = k.up;
    settle(c, in);
    EXPECT_NEAR(c.Snapshot().vx, k.wantVX, 1e-6);
    EXPECT_NEAR(c.Snapshot().vy, k.wantVY, 1e-6);
  }
  EXPECT_NEAR(diag, 509.1, 0.05);
}

TEST(CameraStep, AKeyAndTheEdgeInOneDirectionDoNotAddUp) {
  Camera c(4000, 3000);
  auto in = still();
  in.left = true;
  in.mouseX = 5;  // in the left band
  settle(c, in);
  EXPECT_NEAR(c.Snapshot().vx, -720, 1e-6);
  // The edge alone scrolls too, at the same speed.
  Camera e(4000, 3000);
  auto edge = still();
  edge.mouseX = 1915;
  settle(e, edge);
  EXPECT_NEAR(e.Snapshot().vx, 720, 1e-6);
}

TEST(CameraStep, OpposedArrowsDecayAndStopBelowFour) {
  Camera c(4000, 3000);
  auto in = still();
  in.right = true;
  settle(c, in);
  in.left = true;  // both held: no input on the axis
  c.Step(in, 0.05);
  // An axis without input decays by TauIdle: 720 × exp(-0.05 / 0.09) is about 413.1 after one
  // frame.
  EXPECT_NEAR(c.Snapshot().vx, 720 * std::exp(-0.05 / 0.09), 1e-9);
  double last = c.Snapshot().vx;
  for (int i = 0; i < 200 && c.Snapshot().vx != 0; ++i) {
    // Read before the step, so that after the loop last is the speed from which the camera went to
    // zero: about 4.85, where one more decay gives 2.78.
    last = c.Snapshot().vx;
    c.Step(in, 0.05);
  }
  EXPECT_EQ(c.Snapshot().vx, 0);
  EXPECT_EQ(c.Snapshot().fx, 0);
  EXPECT_GE(last * std::exp(-0.05 / 0.09), 0);
  EXPECT_LT(last * std::exp(-0.05 / 0.09), 4);  // it stopped on the first frame below 4
}

TEST(CameraStep, FrameTimesAreClampedAndBrokenOnesMoveNothing) {
  Camera a(4000, 3000), b(4000, 3000);
  auto in = still();
  in.down = true;
  EXPECT_EQ(a.Step(in, 0.25), b.Step(in, 0.1));
  EXPECT_EQ(a.Snapshot().vy, b.Snapshot().vy);
  EXPECT_EQ(a.Snapshot().fy, b.Snapshot().fy);
  const auto before = a.Snapshot();
  // NaN fails every ordered comparison, so a test such as dt <= 0 alone would let it through;
  // infinity has to be refused and not cut to MaxStep.
  for (double dt :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(a.Step(in, dt), (std::pair<int64_t, int64_t>{0, 0})) << dt;
    EXPECT_EQ(a.Snapshot().vy, before.vy) << dt;
    EXPECT_EQ(a.Snapshot().fy, before.fy) << dt;
  }
}

TEST(CameraStep, EdgesNeedAPointerFocusAndTheSetting) {
  struct Case {
    std::string name;
    double mx, my;
    bool focused, edgeScroll;
  };
  // Each case puts the pointer inside a band and takes away one condition for edge scrolling. For
  // (0, 0) the missing one is that a pointer has been seen at all.
  const std::vector<Case> cases = {
      {"no pointer position yet", 0, 0, true, true},
      {"unfocused", 5, 540, false, true},
      {"edge scrolling off", 5, 540, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Camera c(4000, 3000);
    c.SetFocused(k.focused);
    auto in = still();
    in.mouseX = k.mx;
    in.mouseY = k.my;
    in.edgeScroll = k.edgeScroll;
    settle(c, in, 0.1, 10);
    EXPECT_EQ(c.Snapshot().vx, 0);
    EXPECT_EQ(c.Snapshot().vy, 0);
  }
  // Once seen, a pointer back at (0, 0) is in both bands.
  Camera c(4000, 3000);
  auto in = still();
  // One step with the pointer mid-screen marks it as seen; without it (0, 0) would count as no
  // position, as in the first case.
  c.Step(in, 0.1);
  in.mouseX = in.mouseY = 0;
  settle(c, in);
  EXPECT_LT(c.Snapshot().vx, -500);
  EXPECT_LT(c.Snapshot().vy, -500);
}

TEST(CameraStep, WholePixelsMoveAndFractionsCarry) {
  Camera c(4000, 3000);
  auto in = still();
  in.right = true;
  int64_t moved = 0;
  double seconds = 0;
  for (int i = 0; i < 600; ++i) {
    moved += c.Step(in, 1.0 / 60).first;
    seconds += 1.0 / 60;
  }
  const auto s = c.Snapshot();
  EXPECT_GE(s.fx, 0);
  EXPECT_LT(s.fx, 1);
  // Nearly 720 px/s over 10 s, less the easing in.
  EXPECT_GT(moved, 7000);
  // Easing in with TauMoving costs about 720 × 0.12, or 86 pixels, of the full 7200.
  EXPECT_LT(moved, 7200);
}

TEST(CameraStep, AGrabStopsScrollingAndDragsByWholePixels) {
  Camera c(4000, 3000);
  auto in = still();
  in.right = true;
  settle(c, in);
  c.Grab(100, 100);
  auto s = c.Snapshot();
  EXPECT_TRUE(s.grabbed);
  EXPECT_EQ(s.vx, 0);
  EXPECT_EQ(s.fx, 0);
  EXPECT_EQ(c.Step(in, 0.1), (std::pair<int64_t, int64_t>{0, 0}));
  // The pointer went 3.6 right, so the view goes left by 3.6 rounded to 4. The grab point moves on
  // by the same 4 to 104, which leaves 0.4 for the next drag to make up.
  EXPECT_EQ(c.DragTo(103.6, 100), (std::pair<int64_t, int64_t>{-4, 0}));
  EXPECT_NEAR(c.Snapshot().gx - 103.6, 0.4, 1e-9);
  EXPECT_EQ(c.DragTo(std::numeric_limits<double>::quiet_NaN(), 100), (std::pair<int64_t, int64_t>{0, 0}));
  c.Freeze(true);
  EXPECT_FALSE(c.Snapshot().grabbed);
  c.Grab(10, 10);
  EXPECT_FALSE(c.Snapshot().grabbed);
  EXPECT_EQ(c.DragTo(50, 50), (std::pair<int64_t, int64_t>{0, 0}));
  c.Freeze(false);
  c.Grab(10, 10);
  c.Release();
  EXPECT_EQ(c.DragTo(50, 50), (std::pair<int64_t, int64_t>{0, 0}));
}

// The camera on an engine window: the bounds follow the pads, a middle-button grab moves the view.
class CameraOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = grevel::event::NewBus(&callers);
    win.ScreenWidth = 1920;
    win.ScreenHeight = 1080;
    win.eventHandler = bus.get();
    ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->State = &win.State;
  }
  // Handlers still running could use the window and bus that the fixture is about to destroy.
  void TearDown() override { bus->WaitIdle(); }
  void fire(grevel::event::EventID<grevel::mouse::EventPtr> ev, double x, double y, grevel::mouse::Button b) {
    auto e = std::make_shared<grevel::mouse::Event>(grevel::mouse::NewEvent(x, y, b, ev));
    grevel::event::TriggerOn(*bus, ev, e).Wait();
  }

  // Must stay above bus, which is given its address: members are destroyed in reverse order, so
  // the bus goes first.
  grevel::event::CallerMap callers;
  std::unique_ptr<grevel::event::Bus> bus;
  grevel::Window win;
  std::shared_ptr<grevel::scene::Context> ctx;
};

TEST_F(CameraOnWindow, BoundsFollowThePadsAndUnchangedPadsTouchNothing) {
  auto c = New(4000, 3000);
  c->Init(ctx);
  bus->WaitIdle();
  EXPECT_EQ(win.ViewportBounds(), grevel::intgeom::NewRect2(0, 0, 4000, 3000));
  c->SetOverscroll(0, 40, 0, 200);
  EXPECT_EQ(win.ViewportBounds(), grevel::intgeom::NewRect2(0, -40, 4000, 3200));
  // Bounds the camera would not set itself act as a marker: had the repeated call bounded the
  // viewport again, they would be gone.
  const auto other = grevel::intgeom::NewRect2(-5, -5, 5000, 5000);
  win.SetViewportBounds(other);
  c->SetOverscroll(0, 40, 0, 200);
  EXPECT_EQ(win.ViewportBounds(), other);
}

TEST_F(CameraOnWindow, MiddleGrabDragsTheViewAndFocusGatesTheEdges) {
  auto c = New(4000, 3000);
  c->Init(ctx);
  bus->WaitIdle();
  win.SetViewport({1000, 1000});
  fire(grevel::mouse::Press, 500, 500, grevel::mouse::ButtonMiddle);
  // Drag events carry no button here, so the camera has to know from the earlier press that a grab
  // is on. 500 to 503.6 moves the view from 1000 to 996.
  fire(grevel::mouse::Drag, 503.6, 500, grevel::mouse::ButtonNone);
  EXPECT_EQ(win.Viewport(), Point2(996, 1000));
  fire(grevel::mouse::Release, 503.6, 500, grevel::mouse::ButtonMiddle);
  fire(grevel::mouse::Drag, 600, 500, grevel::mouse::ButtonNone);
  EXPECT_EQ(win.Viewport(), Point2(996, 1000));
  fire(grevel::mouse::Press, 500, 500, grevel::mouse::ButtonLeft);  // not the camera's
  fire(grevel::mouse::Drag, 600, 500, grevel::mouse::ButtonNone);
  EXPECT_EQ(win.Viewport(), Point2(996, 1000));
  grevel::event::TriggerOn(*bus, grevel::FocusLoss, grevel::Empty{}).Wait();
  EXPECT_TRUE(c->Snapshot().unfocused);
  grevel::event::TriggerOn(*bus, grevel::FocusGain, grevel::Empty{}).Wait();
  EXPECT_FALSE(c->Snapshot().unfocused);
}

TEST_F(CameraOnWindow, UpdateShiftsTheViewByWholePixels) {
  auto c = New(4000, 3000);
  c->Init(ctx);
  bus->WaitIdle();
  win.SetViewport({1000, 1000});
  grevel::mouse::SetLatestEvent(grevel::mouse::NewEvent(960, 540, 0, grevel::mouse::Drag));
  win.State.SetDown(79);  // right arrow
  for (int i = 0; i < 10; ++i) c->Update(*ctx, 0.1);
  win.State.SetUp(79);
  const auto moved = win.Viewport().X() - 1000;
  EXPECT_GT(moved, 400);
  // One second at full speed would be 720 pixels; easing in from rest keeps the view short of
  // that.
  EXPECT_LT(moved, 720);
  EXPECT_EQ(win.Viewport().Y(), 1000);
}

}  // namespace
}  // namespace corv::camera
