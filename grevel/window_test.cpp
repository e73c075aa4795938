#include "grevel/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "grevel/event/bus.h"
#include "grevel/render/sprite.h"
#include "grevel/shell/testshell/testshell.h"

namespace grevel {
namespace {

using namespace std::chrono_literals;
namespace ts = shell::testshell;

// Waits up to a few seconds (or limit) for cond.
template <typename F>
bool ComesTrue(F cond, std::chrono::steady_clock::duration limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// A window on the test shell with its own bus and draw stack, run by the test-shell driver on
// a thread of its own. The test plays the scene loop's part (hand-over signals).
class Harness {
 public:
  explicit Harness(Config c, std::function<void(Window&)> setup = nullptr) {
    w.ApplyConfig(c);
    w.eventHandler = bus.get();
    w.CallerMap = callers.get();
    w.DrawStack = render::NewDrawStack({render::NewDynamicHeap()});
    if (setup) setup(w);
  }
  ~Harness() {
    w.Quit();
    if (driver.joinable()) driver.join();
  }

  // Starts the lifecycle loop and waits until the window has handled its opening reports.
  void Start() {
    driver =
        std::thread([this] { ts::Main(screen, [this](shell::screen::Screen& s) { w.lifecycleLoop(s); }); });
    ASSERT_TRUE(ComesTrue([&] { return w.ShellWindow() != nullptr || w.quitCh.IsClosed(); }));
    ASSERT_TRUE(ComesTrue([&] { return w.InFocus() || w.quitCh.IsClosed(); }));
  }
  void Join() { driver.join(); }
  std::shared_ptr<ts::Window> Shell() { return screen.LastWindow(); }
  int64_t Publishes() { return Shell()->Publishes(); }
  // Whether the publish count stays put for a while.
  // A frame already under way may finish late on a loaded machine, so this waits (up to a few
  // seconds) for one quiet stretch of 60 ms; a loop that keeps drawing never has one.
  bool Idle() {
    return ComesTrue([&] {
      auto before = Publishes();
      std::this_thread::sleep_for(60ms);
      return Publishes() == before;
    });
  }
  // Whether frames keep coming.
  bool Drawing() {
    auto before = Publishes();
    return ComesTrue([&] { return Publishes() > before + 2; });
  }

  ts::Screen screen{{1920, 1080}};
  std::unique_ptr<event::CallerMap> callers = event::NewCallerMap();
  std::unique_ptr<event::Bus> bus = event::NewBus(callers.get());
  Window w;
  std::thread driver;
};

Config SmallScreen(int64_t w = 64, int64_t h = 48) {
  auto [c, err] = NewConfig();
  c.Screen.Width = w;
  c.Screen.Height = h;
  c.DrawFrameRate = 500;
  c.IdleDrawFrameRate = 500;
  return c;
}

std::shared_ptr<const render::Image> Solid(int w, int h, render::Pixel p) {
  auto img = std::make_shared<render::Image>(w, h);
  img->Fill(p);
  return img;
}

constexpr render::Pixel kBlack{0, 0, 0, 255};
constexpr render::Pixel kRed{255, 0, 0, 255};
constexpr render::Pixel kBlue{0, 0, 255, 255};
constexpr render::Pixel kGreen{0, 255, 0, 255};

TEST(WindowLifecycle, WindowSizeIsScreenTimesScaleTruncated) {
  struct Case {
    int64_t width, height;
    double scale;
    int64_t wantW, wantH;
  };
  const Case cases[] = {{640, 480, 1.5, 960, 720}, {641, 480, 0.3, 192, 144}, {640, 480, 1.0, 640, 480}};
  for (const auto& c : cases) {
    auto cfg = SmallScreen(c.width, c.height);
    cfg.Screen.Scale = c.scale;
    cfg.Screen.X = 30;
    cfg.Screen.Y = 40;
    cfg.Title = "Corvalinth\xFFjunk";
    cfg.TopMost = true;
    Harness h(cfg);
    h.Start();
    auto asked = h.screen.WindowsAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Width, c.wantW);
    EXPECT_EQ(asked[0].Height, c.wantH);
    EXPECT_EQ(asked[0].X, 30);
    EXPECT_EQ(asked[0].Y, 40);
    EXPECT_EQ(asked[0].Title, "Corvalinth");  // cut before the invalid byte
    EXPECT_TRUE(asked[0].TopMost);
    EXPECT_EQ(h.Shell()->ClientSize(), intgeom::Point2(c.wantW, c.wantH));
    // The buffers and textures keep the logical size.
    EXPECT_EQ(h.w.winBuffers[0]->Size(), intgeom::Point2(c.width, c.height));
    EXPECT_EQ(h.w.windowTextures[1]->Size(), intgeom::Point2(c.width, c.height));
    EXPECT_EQ(h.w.WindowRect(), intgeom::NewRect2(0, 0, c.wantW, c.wantH));
  }
}

TEST(WindowLifecycle, WindowRectStretchesOrLetterboxes) {
  struct Case {
    const char* name;
    bool useAspect;
    double aspect;
    int64_t width, height;
    intgeom::Rect2 want;
  };
  const Case cases[] = {
      {"stretched", false, 0, 1280, 1024, intgeom::NewRect2(0, 0, 1280, 1024)},
      {"band across a square window", true, 16.0 / 9.0, 1000, 1000, intgeom::NewRect2(0, 218, 1000, 781)},
      {"pillars in a wide window", true, 16.0 / 9.0, 3000, 1000, intgeom::NewRect2(611, 0, 2389, 1000)},
      {"exact fit", true, 16.0 / 9.0, 1920, 1080, intgeom::NewRect2(0, 0, 1920, 1080)},
  };
  for (const auto& c : cases) {
    Harness h(SmallScreen(), [&](Window& w) {
      w.UseAspectRatio = c.useAspect;
      w.aspectRatio = c.aspect;
    });
    h.Start();
    // The size report goes through the input loop, after the window's opening reports.
    h.Shell()->UserResize(c.width, c.height);
    EXPECT_TRUE(ComesTrue([&] { return h.w.WindowRect() == c.want; })) << c.name;
  }
}

TEST(WindowLifecycle, StartFailureEndsTheWindowWithThatError) {
  Harness h(SmallScreen());
  h.screen.FailWith(base::Error("no display"));
  h.Start();
  h.Join();
  EXPECT_TRUE(h.w.quitCh.IsClosed());
  ASSERT_TRUE(h.w.ExitError().has_value());
  EXPECT_EQ(h.w.ExitError()->Message(), "no display");
}

TEST(WindowLifecycle, FailureToClearTheNewWindowEndsItWithoutHanging) {
  Harness h(SmallScreen());
  h.screen.FailImagesFrom(2);  // the two draw buffers succeed, the window's clearing one fails
  h.Start();
  h.Join();
  EXPECT_TRUE(h.w.quitCh.IsClosed());
  ASSERT_TRUE(h.w.ExitError().has_value());
  EXPECT_EQ(h.w.ExitError()->Message(), "out of buffer memory");
  EXPECT_TRUE(h.Shell()->Released());
}

TEST(WindowLifecycle, QuitClosesThroughTheInputLoopAfterOnStop) {
  Harness h(SmallScreen());
  std::atomic<int> stops{0};
  event::GlobalBind<Empty>(*h.bus, OnStop, [&](Empty) {
    stops++;
    return event::ResponseKeep;
  }).Bound.Wait();
  h.Start();
  EXPECT_FALSE(h.w.quitCh.IsClosed());
  h.w.Quit();
  h.Join();
  EXPECT_TRUE(h.w.quitCh.IsClosed());
  EXPECT_EQ(stops.load(), 1);  // awaited before the window closed
  EXPECT_TRUE(h.Shell()->Released());
  EXPECT_FALSE(h.w.ExitError().has_value());
}

TEST(WindowLifecycle, QuitBeforeThereIsAWindowClosesAtOnce) {
  Window w;
  w.Quit();
  w.Quit();  // closing twice is harmless
  EXPECT_TRUE(w.quitCh.IsClosed());
  EXPECT_FALSE(w.SetFullScreen(true).ok());  // no shell window to act on
}

TEST(WindowLifecycle, ResizesAndFullScreenTogglesKeepMemoryFlat) {
  Harness h(SmallScreen(), [](Window& w) { w.bkgFn = [] { return Background{{0, 0, 255, 255}, nullptr}; }; });
  h.Start();
  ASSERT_TRUE(ComesTrue([&] { return h.Shell()->PixelAt(0, 0) == kBlue; }));
  auto live = h.screen.Stats().liveImages.load();
  EXPECT_EQ(live, 3);  // two draw buffers and the one that clears the window
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(h.w.SetFullScreen(true).ok());
    ASSERT_TRUE(h.w.SetFullScreen(false).ok());
    h.Shell()->UserResize(100 + i, 80 + i);
  }
  // Every size report has been handled once the window shows the last size cleared. Forty screen-sized
  // buffers made and dropped take seconds under the race detector on a busy machine: wait longer here.
  ASSERT_TRUE(ComesTrue(
      [&] {
        return h.w.WindowRect() == intgeom::NewRect2(0, 0, 119, 99) &&
               h.screen.Stats().liveImages.load() == live;
      },
      30s));
  EXPECT_EQ(h.screen.Stats().liveImages.load(), live);
  EXPECT_LE(h.screen.Stats().liveImageBytes.load(), 2 * 64 * 48 * 4 + 1920 * 1080 * 4);
  EXPECT_GT(h.screen.Stats().imagesMade.load(), 40);
}

TEST(WindowLifecycle, WindowOperationsReachTheShell) {
  Harness h(SmallScreen());
  h.Start();
  ASSERT_TRUE(h.w.SetTitle(std::string("Over\0flow", 9)).ok());
  EXPECT_EQ(h.Shell()->Title(), "Over");
  ASSERT_TRUE(h.w.SetTopMost(true).ok());
  EXPECT_TRUE(h.Shell()->IsTopMost());
  ASSERT_TRUE(h.w.HideCursor().ok());
  EXPECT_TRUE(h.Shell()->CursorHidden());
  ASSERT_TRUE(h.w.SetIcon(render::Image(64, 64)).ok());
  EXPECT_EQ(h.Shell()->IconSize(), intgeom::Point2(64, 64));
  ASSERT_TRUE(h.w.MoveWindow(5, 6, 200, 150).ok());
  EXPECT_EQ(h.Shell()->ClientSize(), intgeom::Point2(200, 150));
  ASSERT_TRUE(h.w.SetBorderless(true).ok());
  auto r = h.w.SetFullScreen(true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "cannot combine borderless and fullscreen");
  EXPECT_EQ(h.w.Bounds(), intgeom::Point2(64, 48));
}

// ---- the draw loop ----

TEST(DrawLoop, HandOverStates) {
  Harness h(SmallScreen(8, 8), [](Window& w) { w.LoadingR = render::NewSprite(0, 0, Solid(2, 2, kGreen)); });
  h.Start();
  ASSERT_TRUE(h.w.DrawStack->Draw(render::NewSprite(4, 4, Solid(2, 2, kRed))).ok());
  // Nothing is drawn before the first hand-over.
  EXPECT_TRUE(h.Idle());
  EXPECT_EQ(h.Publishes(), 0);

  // First: a background frame, then ordinary frames with the draw stack.
  h.w.SendDrawHandover();
  ASSERT_TRUE(ComesTrue([&] { return h.Shell()->PixelAt(4, 4) == kRed; }));
  EXPECT_EQ(h.Shell()->PixelAt(0, 0), kBlack);
  EXPECT_TRUE(h.Drawing());

  // Second: stopped.
  h.w.SendDrawHandover();
  EXPECT_TRUE(h.Idle());

  // Per scene, first: loading frames, which show the loading renderable.
  h.w.SendDrawHandover();
  // The draw stack is not drawn while loading: once the buffers have gone round, only the
  // background and the loading renderable show.
  ASSERT_TRUE(
      ComesTrue([&] { return h.Shell()->PixelAt(0, 0) == kGreen && h.Shell()->PixelAt(4, 4) == kBlack; }));
  EXPECT_TRUE(h.Drawing());

  // Second: ordinary frames again.
  h.w.SendDrawHandover();
  ASSERT_TRUE(
      ComesTrue([&] { return h.Shell()->PixelAt(4, 4) == kRed && h.Shell()->PixelAt(0, 0) == kBlack; }));

  // Third: stopped until the next scene's first.
  h.w.SendDrawHandover();
  EXPECT_TRUE(h.Idle());

  h.w.Quit();
  h.Join();
}

// Each frame shows the buffer drawn two frames before, so the frames straight after the first
// hand-over show the buffer the first frame did not draw: it must hold a picture too.
TEST(DrawLoop, ShowsOnlyDrawnFrames) {
  struct Case {
    const char* name;
    int handovers;
  };
  const Case cases[] = {
      {"ordinary frames after the first", 1},
      // The scene loop's opening: the first hand-over, the stop, then the loading scene's frames.
      {"loading frames after the first", 3},
  };
  for (const auto& c : cases) {
    std::atomic<int> shown{0}, undrawn{0};
    Harness h(SmallScreen(4, 4), [&](Window& w) {
      w.bkgFn = [] { return Background{kBlue, nullptr}; };
      // Nothing but the background is drawn, so every frame shown is all background.
      w.prePublish = [&](render::Image& img) {
        shown++;
        for (int y = 0; y < img.height; y++) {
          for (int x = 0; x < img.width; x++) {
            if (img.At(x, y) != kBlue) {
              undrawn++;
              return;
            }
          }
        }
      };
    });
    h.Start();
    for (int i = 0; i < c.handovers; i++) h.w.SendDrawHandover();
    ASSERT_TRUE(ComesTrue([&] { return shown.load() > 4; })) << c.name;
    EXPECT_EQ(undrawn.load(), 0) << c.name << ": " << undrawn.load() << " of the first " << shown.load();
  }
}

TEST(DrawLoop, PublishAlternatesBetweenTheTwoBuffers) {
  Harness h(SmallScreen(4, 4));
  h.Start();
  // Start drawing, then stop it: the test publishes as a scene transition does.
  h.w.SendDrawHandover();
  h.w.SendDrawHandover();
  ASSERT_TRUE(h.Idle());
  auto before = h.Publishes();
  uint8_t first = h.w.bufferIdx.load();
  h.w.NextPublishBuffer().Fill(kRed);
  h.w.publish();
  EXPECT_EQ(h.Shell()->PixelAt(1, 1), kRed);
  EXPECT_EQ(h.w.bufferIdx.load(), first ^ 1);
  h.w.NextPublishBuffer().Fill(kBlue);
  h.w.publish();
  EXPECT_EQ(h.Shell()->PixelAt(1, 1), kBlue);
  EXPECT_EQ(h.w.bufferIdx.load(), first);
  // The first buffer still holds what was drawn into it.
  EXPECT_EQ(h.w.NextPublishBuffer().At(1, 1), kRed);
  h.w.publish();
  EXPECT_EQ(h.Shell()->PixelAt(1, 1), kRed);
  EXPECT_EQ(h.Publishes(), before + 3);
}

TEST(DrawLoop, PrePublishSeesEveryBufferBeforeItIsShown) {
  std::atomic<int> calls{0};
  Harness h(SmallScreen(4, 4), [&](Window& w) {
    w.prePublish = [&](render::Image& img) {
      calls++;
      img.Set(0, 0, kGreen);
    };
  });
  h.Start();
  h.w.SendDrawHandover();
  ASSERT_TRUE(ComesTrue([&] { return calls.load() > 3; }));
  EXPECT_EQ(h.Shell()->PixelAt(0, 0), kGreen);
}

TEST(DrawLoop, DrawsTheStackThroughTheViewport) {
  Harness h(SmallScreen(8, 8));
  h.Start();
  ASSERT_TRUE(h.w.DrawStack->Draw(render::NewSprite(10, 10, Solid(2, 2, kRed))).ok());
  h.w.SendDrawHandover();
  EXPECT_TRUE(h.Drawing());
  EXPECT_EQ(h.Shell()->PixelAt(2, 2), kBlack);  // at (10, 10) in the world: off screen
  h.w.SetViewport({8, 8});
  ASSERT_TRUE(ComesTrue([&] { return h.Shell()->PixelAt(2, 2) == kRed; }));
}

TEST(DrawLoop, StretchesTheLogicalScreenOntoTheWindow) {
  auto cfg = SmallScreen(4, 4);
  cfg.Screen.Scale = 2;
  Harness h(cfg, [](Window& w) { w.bkgFn = [] { return Background{{0, 255, 0, 255}, Solid(2, 2, kRed)}; }; });
  h.Start();
  h.w.SendDrawHandover();
  ASSERT_TRUE(ComesTrue([&] { return h.Shell()->PixelAt(3, 3) == kRed; }));
  EXPECT_EQ(h.Shell()->PixelAt(4, 4), kGreen);
  EXPECT_EQ(h.Shell()->PixelAt(7, 7), kGreen);
}

TEST(DrawLoop, BetweenDrawRunsOnTheDrawTaskInOrdinaryMode) {
  Harness h(SmallScreen(4, 4));
  h.Start();
  h.w.SendDrawHandover();
  std::atomic<bool> ran{false};
  h.w.SendBetweenDraw([&] { ran = true; });
  EXPECT_TRUE(ComesTrue([&] { return ran.load(); }));
}

TEST(DrawLoop, UnlimitedRateDrawsBackToBackAndStillTakesHandOvers) {
  auto cfg = SmallScreen(4, 4);
  cfg.DrawFrameRate = 0;  // the ticker never fires: only the unlimited mode draws
  cfg.IdleDrawFrameRate = 0;
  cfg.UnlimitedDrawFrameRate = true;
  Harness h(cfg);
  h.Start();
  h.w.SendDrawHandover();
  ASSERT_TRUE(ComesTrue([&] { return h.Publishes() > 100; }));
  h.w.SendDrawHandover();  // returns once taken, between two frames
  EXPECT_TRUE(h.Idle());
  h.w.Quit();
  h.Join();
}

TEST(DrawLoop, FocusSwitchesTheDrawRate) {
  auto cfg = SmallScreen(4, 4);
  cfg.DrawFrameRate = 500;
  cfg.IdleDrawFrameRate = 0;  // no frames without the focus
  Harness h(cfg);
  std::atomic<int> gains{0}, losses{0};
  event::GlobalBind<Empty>(*h.bus, FocusGain, [&](Empty) {
    gains++;
    return event::ResponseKeep;
  }).Bound.Wait();
  event::GlobalBind<Empty>(*h.bus, FocusLoss, [&](Empty) {
    losses++;
    return event::ResponseKeep;
  }).Bound.Wait();
  h.Start();
  h.w.SendDrawHandover();
  // Shown (dead to visible) and focused on showing: two gains.
  ASSERT_TRUE(ComesTrue([&] { return gains.load() == 2; }));
  EXPECT_TRUE(h.Drawing());

  h.Shell()->UserFocus(false);
  ASSERT_TRUE(ComesTrue([&] { return !h.w.InFocus(); }));
  ASSERT_TRUE(ComesTrue([&] { return losses.load() == 1; }));
  EXPECT_TRUE(h.Idle());

  h.Shell()->UserFocus(true);
  ASSERT_TRUE(ComesTrue([&] { return h.w.InFocus(); }));
  EXPECT_TRUE(h.Drawing());
  // The gain is raised on the bus without waiting: give its handler time to run.
  EXPECT_TRUE(ComesTrue([&] { return gains.load() == 3; })) << "gains: " << gains.load();
}

TEST(DrawLoop, DrawPeriod) {
  EXPECT_EQ(Window::DrawPeriod(60), std::chrono::nanoseconds(16666666));
  EXPECT_EQ(Window::DrawPeriod(1), std::chrono::nanoseconds(1000000000));
  EXPECT_GT(Window::DrawPeriod(0), std::chrono::hours(24 * 365));
}

// ---- the viewport ----

TEST(Viewport, ClampsToBounds) {
  struct Case {
    const char* name;
    intgeom::Rect2 bounds;
    intgeom::Point2 set, want;
  };
  const Case cases[] = {
      {"past the right, above the top", intgeom::NewRect2(0, 0, 4000, 3000), {3000, -50}, {2080, 0}},
      {"left of the start, below the end", intgeom::NewRect2(0, 0, 4000, 3000), {-10, 2500}, {0, 1920}},
      {"inside", intgeom::NewRect2(0, 0, 4000, 3000), {100, 200}, {100, 200}},
      {"before a moved start", intgeom::NewRect2(500, 0, 1920, 1080), {400, 0}, {500, 0}},
      {"after the start of narrow bounds", intgeom::NewRect2(500, 0, 1920, 1080), {600, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    Harness h(SmallScreen(1920, 1080));
    h.w.SetViewportBounds(c.bounds);
    h.w.SetViewport(c.set);
    EXPECT_EQ(h.w.Viewport(), c.want) << c.name;
  }
}

TEST(Viewport, BoundsGrowToTheScreenAndMoveOnlyWhatLiesOutside) {
  Harness h(SmallScreen(1920, 1080));
  h.w.SetViewportBounds(intgeom::NewRect2(0, 0, 100, 100));
  EXPECT_EQ(h.w.ViewportBounds(), intgeom::NewRect2(0, 0, 1920, 1080));
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(0, 0));

  h.w.RemoveViewportBounds();
  h.w.SetViewport({3500, 0});
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(3500, 0));
  // Inside the new bounds but less than a screen from the far edge: left alone until the
  // next move.
  h.w.SetViewportBounds(intgeom::NewRect2(0, 0, 4000, 3000));
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(3500, 0));
  h.w.ShiftViewport({0, 0});
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(2080, 0));

  // Outside the bounds altogether: pulled in at once.
  h.w.RemoveViewportBounds();
  h.w.SetViewport({9000, -5});
  h.w.SetViewportBounds(intgeom::NewRect2(0, 0, 4000, 3000));
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(2080, 0));
  // Switching the bounds off does not move the viewport.
  h.w.RemoveViewportBounds();
  EXPECT_FALSE(h.w.ViewportBoundsOn());
  EXPECT_EQ(h.w.Viewport(), intgeom::Point2(2080, 0));
}

TEST(Viewport, EveryChangeRaisesTheStoredPoint) {
  Harness h(SmallScreen(1920, 1080));
  std::mutex mu;
  std::vector<intgeom::Point2> seen;
  event::GlobalBind<intgeom::Point2>(*h.bus, ViewportUpdate, [&](intgeom::Point2 p) {
    std::scoped_lock lock(mu);
    seen.push_back(p);
    return event::ResponseKeep;
  }).Bound.Wait();
  h.w.SetViewportBounds(intgeom::NewRect2(0, 0, 4000, 3000));  // (0, 0) is inside: nothing raised
  h.w.SetViewport({3000, -50});
  ASSERT_TRUE(ComesTrue([&] {
    std::scoped_lock lock(mu);
    return seen.size() == 1;
  }));
  std::scoped_lock lock(mu);
  EXPECT_EQ(seen[0], intgeom::Point2(2080, 0));
}

// ---- input reaching the window ----

TEST(WindowInput, KeyReportsSetKeyStateAndRaiseEvents) {
  Harness h(SmallScreen());
  std::atomic<int> anyDown{0}, downA{0}, anyHeld{0}, upA{0};
  auto count = [](std::atomic<int>& n) {
    return [&n](key::Event) {
      n++;
      return event::ResponseKeep;
    };
  };
  event::GlobalBind<key::Event>(*h.bus, key::AnyDown, count(anyDown)).Bound.Wait();
  event::GlobalBind<key::Event>(*h.bus, key::Down(0x04), count(downA)).Bound.Wait();
  event::GlobalBind<key::Event>(*h.bus, key::AnyHeld, count(anyHeld)).Bound.Wait();
  event::GlobalBind<key::Event>(*h.bus, key::Up(0x04), count(upA)).Bound.Wait();
  h.Start();
  auto sh = h.Shell();
  sh->Send(shell::screen::WindowKeyEvent{'a', 0x04, 0, key::DirPress});
  ASSERT_TRUE(ComesTrue([&] { return h.w.State.IsDown(0x04); }));
  sh->Send(shell::screen::WindowKeyEvent{'a', 0x04, 0, key::DirHeld});
  ASSERT_TRUE(ComesTrue([&] { return anyHeld.load() == 1; }));
  EXPECT_TRUE(h.w.State.IsDown(0x04));  // auto-repeat leaves it down
  sh->Send(shell::screen::WindowKeyEvent{'a', 0x04, 0, key::DirRelease});
  ASSERT_TRUE(ComesTrue([&] { return upA.load() == 1; }));
  EXPECT_FALSE(h.w.State.IsDown(0x04));
  EXPECT_EQ(anyDown.load(), 1);
  EXPECT_EQ(downA.load(), 1);
}

TEST(WindowInput, MousePositionsAreLogicalPixels) {
  auto cfg = SmallScreen(1920, 1080);
  cfg.Screen.Scale = 2;
  Harness h(cfg);
  std::atomic<int> presses{0};
  std::mutex mu;
  mouse::Event got;
  event::GlobalBind<mouse::EventPtr>(*h.bus, mouse::Press, [&](mouse::EventPtr e) {
    std::scoped_lock lock(mu);
    got = *e;
    presses++;
    return event::ResponseKeep;
  }).Bound.Wait();
  h.Start();
  h.Shell()->Send(shell::screen::WindowMouseEvent{1920, 1080, mouse::ButtonLeft, 0, 1});
  ASSERT_TRUE(ComesTrue([&] { return presses.load() == 1; }));
  std::scoped_lock lock(mu);
  EXPECT_EQ(got.X(), 960);
  EXPECT_EQ(got.Y(), 540);
  EXPECT_EQ(got.Button, mouse::ButtonLeft);
  EXPECT_EQ(mouse::LatestEvent().X(), 960);
}

}  // namespace
}  // namespace grevel

namespace grevel {
namespace {

TEST(WindowScenes, EachGoToSceneRequestEndsOneScene) {
  Window w;
  // Neither call waits: the requests wait for the scene loop instead.
  w.GoToScene("options");
  w.NextScene();
  std::multiset<std::string> got;
  for (int i = 0; i < 2; i++) {
    auto name = w.skipSceneCh.ReceiveUntil(task::Signal());
    ASSERT_TRUE(name.has_value());
    got.insert(*name);
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"", "options"}));
  EXPECT_FALSE(w.skipSceneCh.TryReceive().has_value());
}

TEST(WindowScenes, ControllerIDsCountUp) {
  Window a, b;
  EXPECT_GT(a.ControllerID, 0);
  EXPECT_EQ(b.ControllerID, a.ControllerID + 1);
}

}  // namespace
}  // namespace grevel
