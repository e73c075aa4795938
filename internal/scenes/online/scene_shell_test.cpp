// The online screen in a running window on the in-memory test shell: started by the engine, drawn
// onto the window's surface, typed into and left with Escape through the shell's input records, and
// ended by the engine's scene switch by name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "embedded_assets.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/drawstack.h"
#include "grevel/shell/testshell/testshell.h"
#include "grevel/window.h"
#include "internal/engine/audio/audio.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/online/fakes_test.h"
#include "internal/scenes/online/scene.h"
#include "internal/settings/settings.h"

namespace corv::online {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace gr = grevel::render;
namespace ts = grevel::shell::testshell;
namespace scr = grevel::shell::screen;
using testing::eventually;

class silentAPI final : public API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&,
                                                int) override {
    return base::Error("no ladder here");
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    return base::Error("no profile here");
  }
  base::Result<ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    return base::Error("connection refused");
  }
};

bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST(OnlineOnTheTestShell, DrawnTypedIntoAndLeftForTheMenu) {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  std::string tmpl = (fs::temp_directory_path() / "corv-online-shell-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", tmpl.c_str(), 1);
  settings::Set(settings::defaults());
  handover::Reset();
  resetVisits();
  std::atomic<int> clicks{0};
  audio::SFXHook = [&](audio::SFX id) {
    if (id == audio::SFXClick) clicks++;
  };

  ts::Screen screen{{1920, 1080}};
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree mouseTree, collisionTree;
  auto stack = gr::NewDrawStack({gr::NewDynamicHeap(), gr::NewDynamicHeap(), gr::NewStaticHeap()});
  gr::SetDrawStack(stack);

  // What the scenes' start routines fill in, shared with them: they run on the engine's tasks.
  struct started {
    std::mutex mu;
    std::shared_ptr<visit> v;
    std::atomic<bool> menu{false};
  };
  auto got = std::make_shared<started>();
  grevel::Window w;
  w.eventHandler = bus.get();
  w.CallerMap = callers.get();
  w.MouseTree = &mouseTree;
  w.CollisionTree = &collisionTree;
  w.DrawStack = stack;
  grevel::scene::Scene online;
  online.Start = [got](std::shared_ptr<grevel::scene::Context> ctx) {
    sceneDeps deps;
    deps.api = std::make_shared<silentAPI>();
    auto v = start(std::move(ctx), deps);
    std::scoped_lock l(got->mu);
    got->v = std::move(v);
  };
  online.End = [] {
    return std::pair<std::string, std::optional<grevel::scene::Result>>{nextScene(), std::nullopt};
  };
  ASSERT_TRUE(w.SceneMap->AddScene("online", online).ok());
  ASSERT_TRUE(w.SceneMap
                  ->AddScene("menu",
                             grevel::scene::Scene{
                                 [got](std::shared_ptr<grevel::scene::Context>) { got->menu = true; }, {}})
                  .ok());
  std::thread runner([&] {
    auto r = w.Init("online", {[&](grevel::Config& c) -> base::Result<void> {
                      c.Screen.Width = 1920;
                      c.Screen.Height = 1080;
                      c.Screen.Scale = 1;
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
  auto current = [&] {
    std::scoped_lock l(got->mu);
    return got->v;
  };

  // The first start paints the background, which takes long in a sanitizer's build.
  for (int i = 0; i < 6 && !(current() != nullptr && screen.LastWindow() != nullptr); ++i) {
    (void)eventually([&] { return current() != nullptr && screen.LastWindow() != nullptr; });
  }
  ASSERT_TRUE(current() != nullptr && screen.LastWindow() != nullptr);
  auto sh = screen.LastWindow();
  auto vis = current();
  // The welcome page reaches the surface: the panel's backdrop over the background, the name
  // field's border (focused) at the panel's edge, and the status line's failure.
  ASSERT_TRUE(eventually([&] { return has(vis->panelTexts(), "Welcome to Corvalinth online"); }));
  const auto field = vis->field(FieldName);
  EXPECT_EQ(vis->focused(), field);
  EXPECT_TRUE(eventually([&] {
    return sh->PixelAt(static_cast<int>(field->X), static_cast<int>(field->Y)) ==
           (gr::Pixel{0, 220, 230, 255});
  })) << field->X
      << "," << field->Y;
  EXPECT_TRUE(eventually([&] {
    return vis->statusText()->StringLiteral() == "Official server — unreachable: connection refused";
  }));

  // Typed through the shell: a name and Enter.
  for (auto [rune, code] : {std::pair{'N', 0x11u}, {'o', 0x12u}, {'r', 0x15u}, {'a', 0x04u}}) {
    sh->Send(scr::WindowKeyEvent{rune, code, 0, 1});
  }
  sh->Send(scr::WindowKeyEvent{-1, 40, 0, 1});
  ASSERT_TRUE(eventually([&] { return has(vis->panelTexts(), "Saved — you play as Nora"); }));
  EXPECT_TRUE(has(vis->panelTexts(), "Ranked Quick Match"));
  EXPECT_EQ(settings::Get().PlayerName, "Nora");
  EXPECT_EQ(vis->markedTab(), PageRanked);

  // Escape: the engine ends the visit and starts the menu, without a click.
  sh->Send(scr::WindowKeyEvent{-1, 41, 0, 1});
  ASSERT_TRUE(eventually([&] { return got->menu.load(); }));
  EXPECT_EQ(nextScene(), "menu");
  EXPECT_EQ(clicks.load(), 0);
  EXPECT_FALSE(vis->controller()->State().InSession);

  audio::SFXHook = nullptr;
  ::setenv("HOME", oldHome.c_str(), 1);
  settings::Set(settings::defaults());
  resetVisits();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace corv::online
