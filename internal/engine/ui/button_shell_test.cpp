// Buttons and a text field in a running window on the in-memory test shell: drawn by a scene's
// start, shown on the window's surface, clicked, hovered and typed into through the shell's
// input records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "grevel/event/bus.h"
#include "grevel/render/drawstack.h"
#include "grevel/shell/testshell/testshell.h"
#include "grevel/window.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/ui/button.h"
#include "internal/engine/ui/textfield.h"

namespace corv::ui {
namespace {

using namespace std::chrono_literals;
namespace gr = grevel::render;
namespace ts = grevel::shell::testshell;
namespace scr = grevel::shell::screen;

// Waits for a marker the engine's tasks set, up to a generous limit.
template <typename F>
bool Eventually(F cond) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

TEST(ButtonsOnTheTestShell, DrawClickHoverAndType) {
  ts::Screen screen{{1920, 1080}};
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree mouseTree, collisionTree;
  auto stack = gr::NewDrawStack({gr::NewDynamicHeap(), gr::NewDynamicHeap(), gr::NewStaticHeap()});
  gr::SetDrawStack(stack);
  SetTheme(unit::Race::Rivuziva);

  auto play = std::make_shared<Button>();
  play->X = 20, play->Y = 20, play->W = 160, play->H = 44, play->Label = "Play";
  auto quit = std::make_shared<Button>();
  quit->X = 20, quit->Y = 80, quit->W = 160, quit->H = 44, quit->Label = "Quit";
  std::atomic<int> plays{0}, quits{0};
  play->OnClick = [&] { ++plays; };
  quit->OnClick = [&] { ++quits; };
  auto name = std::make_shared<TextField>();
  name->X = 20, name->Y = 140, name->W = 200, name->H = 40, name->Placeholder = "Name";
  FocusGroup group({name});
  std::atomic<bool> started{false};

  grevel::Window w;
  w.eventHandler = bus.get();
  w.CallerMap = callers.get();
  w.MouseTree = &mouseTree;
  w.CollisionTree = &collisionTree;
  w.DrawStack = stack;
  ASSERT_TRUE(
      w.SceneMap
          ->AddScene("menu", grevel::scene::Scene{[&](std::shared_ptr<grevel::scene::Context> ctx) {
                                                    DrawButton(ctx.get(), play);
                                                    DrawButton(ctx.get(), quit);
                                                    DrawTextField(name);
                                                    for (const auto& b : BindClicks(*ctx, {play, quit})) {
                                                      b.Bound.Wait();
                                                    }
                                                    for (const auto& b : group.Bind(*ctx)) b.Bound.Wait();
                                                    started = true;
                                                  },
                                                  {}})
          .ok());
  std::thread runner([&] {
    auto r = w.Init("menu", {[&](grevel::Config& c) -> base::Result<void> {
                      c.Screen.Width = 320;
                      c.Screen.Height = 200;
                      c.Screen.Scale = 1;
                      c.FrameRate = 100;
                      c.DrawFrameRate = 100;
                      c.IdleDrawFrameRate = 100;
                      c.Debug.Level = "none";
                      c.Driver = [&](const grevel::shell::driver::MainFunc& f) { ts::Main(screen, f); };
                      return base::Ok();
                    }});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Message());
  });
  struct Stop {
    grevel::Window& w;
    std::thread& t;
    ~Stop() {
      w.Quit();
      if (t.joinable()) t.join();
    }
  } stop{w, runner};

  ASSERT_TRUE(Eventually([&] { return started.load() && screen.LastWindow() != nullptr; }));
  auto sh = screen.LastWindow();
  // The plates reach the window's surface: the middle of the Play button is no longer the
  // backdrop, and neither is the field's border.
  ASSERT_TRUE(Eventually(
      [&] { return sh->PixelAt(100, 42).a == 255 && sh->PixelAt(100, 42) != sh->PixelAt(300, 190); }));
  EXPECT_TRUE(Eventually([&] { return sh->PixelAt(20, 140) == (gr::Pixel{90, 104, 150, 255}); }));

  // A left click on Quit runs Quit only; a right click on Play runs nothing.
  sh->Send(scr::WindowMouseEvent{100, 100, 1, 0, 1});
  ASSERT_TRUE(Eventually([&] { return quits.load() == 1; }));
  sh->Send(scr::WindowMouseEvent{100, 40, 3, 0, 1});
  sh->Send(scr::WindowMouseEvent{100, 40, 1, 0, 1});  // a marker behind it
  ASSERT_TRUE(Eventually([&] { return plays.load() == 1; }));
  EXPECT_EQ(quits.load(), 1);

  // Hover follows the pointer on the next frames.
  auto hoverPlate = hudart::Plate(160, 44, hudart::CellHover, hudart::ThemeFor(unit::Race::Rivuziva));
  sh->Send(scr::WindowMouseEvent{60, 30, 0, 0, 0});
  EXPECT_TRUE(Eventually([&] { return play->Hovered() && play->PlateSprite()->GetRGBA() == hoverPlate; }));
  sh->Send(scr::WindowMouseEvent{300, 190, 0, 0, 0});
  EXPECT_TRUE(Eventually([&] { return !play->Hovered(); }));

  // A click in the field focuses it; typed keys show in it.
  sh->Send(scr::WindowMouseEvent{60, 160, 1, 0, 1});
  ASSERT_TRUE(Eventually([&] { return group.Focused() == name; }));
  sh->Send(scr::WindowKeyEvent{'o', 0x12, 0, 1});
  sh->Send(scr::WindowKeyEvent{'k', 0x0E, 0, 1});
  EXPECT_TRUE(Eventually([&] { return name->ShownText().starts_with("ok"); }));
  EXPECT_TRUE(Eventually([&] { return sh->PixelAt(20, 140) == (gr::Pixel{0, 220, 230, 255}); }));
  play->OnClick = nullptr;
  quit->OnClick = nullptr;
}

}  // namespace
}  // namespace corv::ui
