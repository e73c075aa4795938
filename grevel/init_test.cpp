#include "grevel/init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "grevel/dlog/dlog.h"
#include "grevel/entities/entity.h"
#include "grevel/event/bus.h"
#include "grevel/render/sprite.h"
#include "grevel/shell/testshell/testshell.h"

namespace grevel {
namespace {

using namespace std::chrono_literals;
namespace ts = shell::testshell;
namespace scr = shell::screen;

template <typename F>
bool Eventually(F cond) {
  auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// A window with engine parts of its own, run by Init on the test shell on a thread of its own.
struct Engine {
  Engine() {
    w.eventHandler = bus.get();
    w.CallerMap = callers.get();
    w.MouseTree = &mouseTree;
    w.CollisionTree = &collisionTree;
    w.DrawStack = render::NewDrawStack({heap});
  }
  ~Engine() {
    w.Quit();
    if (runner.joinable()) runner.join();
  }
  // The options every test starts from: a small screen shown at twice its size on the test
  // shell, quiet logs.
  ConfigSetter Options(std::function<void(Config&)> more = nullptr) {
    return [this, more](Config& c) -> base::Result<void> {
      c.Screen.Width = 64;
      c.Screen.Height = 48;
      c.Screen.Scale = 2;
      c.FrameRate = 100;
      c.DrawFrameRate = 200;
      c.IdleDrawFrameRate = 200;
      c.Debug.Level = "none";
      c.Driver = [this](const shell::driver::MainFunc& f) { ts::Main(screen, f); };
      if (more) more(c);
      return base::Ok();
    };
  }
  void Run(const std::string& first, ConfigSetter opt) {
    runner = std::thread([this, first, opt] {
      auto r = w.Init(first, {opt});
      std::scoped_lock lock(mu);
      result = r;
      finished = true;
    });
  }
  bool Finished() {
    std::scoped_lock lock(mu);
    return finished;
  }

  ts::Screen screen{{1920, 1080}};
  std::unique_ptr<event::CallerMap> callers = event::NewCallerMap();
  std::unique_ptr<event::Bus> bus = event::NewBus(callers.get());
  collision::Tree mouseTree;
  collision::Tree collisionTree;
  std::shared_ptr<render::RenderableHeap> heap = render::NewDynamicHeap();
  task::ManualTime frameClock;  // the frame loop's clock, for the tests that set w.frameTime to it
  Window w;
  std::thread runner;
  std::mutex mu;
  base::Result<void> result = base::Ok();
  bool finished = false;
};

// Lets one frame period (10 ms) pass on the frame clock once the frame loop waits on it, and
// waits for the frame it brings.
bool OneFrame(Engine& en, const std::atomic<int>& count) {
  const int before = count.load();
  if (!Eventually([&] { return en.frameClock.Sleepers() > 0; })) return false;
  en.frameClock.Advance(10ms);
  return Eventually([&] { return count.load() > before; });
}

// Moves the frame clock a period at a time, whenever a frame loop waits on it, until cond holds
// (a scene that is starting has no frame loop yet).
template <typename F>
bool FramesUntil(Engine& en, F cond) {
  return Eventually([&] {
    if (cond()) return true;
    if (en.frameClock.Sleepers() > 0) en.frameClock.Advance(10ms);
    return cond();
  });
}

// A mouse space over (x, y)-(x+w, y+h) reaching from z0 to z1, for entity e.
void PutInMouseTree(Engine& en, const entities::EntityPtr& e, double z0, double z1) {
  auto sp = collision::NewSpace(e->X(), e->Y(), e->W(), e->H(), e->CID());
  sp->Location.Min[2] = z0;
  sp->Location.Max[2] = z1;
  en.mouseTree.Add(sp);
}

TEST(EngineRun, ScenesInputAndSwitchOnTheTestShell) {
  Engine en;
  std::mutex mu;
  std::vector<std::string> log;  // what happened, in order
  auto note = [&](std::string s) {
    std::scoped_lock lock(mu);
    log.push_back(std::move(s));
  };
  auto seen = [&](const std::string& s) {
    std::scoped_lock lock(mu);
    return std::find(log.begin(), log.end(), s) != log.end();
  };
  std::atomic<int> firstFrames{0}, secondFrames{0}, presses{0}, stops{0};
  std::shared_ptr<scene::Context> firstCtx, secondCtx;
  std::atomic<bool> firstCancelled{false};
  mouse::Event relPress;
  entities::EntityPtr top, under, relTarget;

  ASSERT_TRUE(en.w.SceneMap->AddScene(
      "first",
      scene::Scene{[&](std::shared_ptr<scene::Context> ctx) {
                     {
                       std::scoped_lock lock(mu);
                       firstCtx = ctx;
                     }
                     auto* h = ctx->Handler;
                     event::GlobalBind<event::EnterPayload>(*h, event::Enter, [&](event::EnterPayload) {
                       firstFrames++;
                       return event::ResponseKeep;
                     });
                     event::GlobalBind<key::Event>(*h, key::AnyDown, [&](key::Event k) {
                       note("down " + std::to_string(k.Code));
                       return event::ResponseKeep;
                     });
                     event::GlobalBind<key::Event>(*h, key::AnyUp, [&](key::Event k) {
                       note("up " + std::to_string(k.Code));
                       return event::ResponseKeep;
                     });
                     event::GlobalBind<mouse::EventPtr>(*h, mouse::Press, [&](mouse::EventPtr) {
                       presses++;
                       return event::ResponseKeep;
                     });
                     event::GlobalBind<mouse::EventPtr>(*h, mouse::Click, [&](mouse::EventPtr) {
                       note("click");
                       return event::ResponseKeep;
                     }).Bound.Wait();
                     // Two entities under logical (10, 10): the upper one stops presses.
                     top = entities::New(
                         ctx, {entities::WithRect({{0, 0}, {20, 20}}), entities::WithoutCollision(true),
                               entities::WithColor({255, 0, 0, 255})});
                     under = entities::New(
                         ctx, {entities::WithRect({{5, 5}, {30, 30}}), entities::WithoutCollision(true)});
                     PutInMouseTree(en, top, 10, 20);
                     PutInMouseTree(en, under, 0, 5);
                     auto bindOn = [&](const entities::EntityPtr& e, event::EventID<mouse::EventPtr> ev,
                                       std::string name, bool stop) {
                       h->UnsafeBind(
                            ev.UnsafeEventID, e->CID(),
                            [&note, name, stop](event::CallerID, event::Handler&, const std::any& p) {
                              auto me = std::any_cast<mouse::EventPtr>(p);
                              note(name);
                              if (stop) me->StopPropagation = true;
                              return event::ResponseKeep;
                            })
                           .Bound.Wait();
                     };
                     bindOn(top, mouse::PressOn, "top press", true);
                     bindOn(under, mouse::PressOn, "under press", false);
                     bindOn(top, mouse::ClickOn, "top click", false);
                     bindOn(under, mouse::ClickOn, "under click", false);
                     // World position (110, 60): the screen's (10, 10) with the viewport at (100, 50).
                     relTarget = entities::New(
                         ctx, {entities::WithRect({{105, 55}, {120, 70}}), entities::WithUseMouseTree(true)});
                     h->UnsafeBind(mouse::RelativePressOn.UnsafeEventID, relTarget->CID(),
                                   [&](event::CallerID, event::Handler&, const std::any& p) {
                                     std::scoped_lock lock(mu);
                                     relPress = *std::any_cast<mouse::EventPtr>(p);
                                     return event::ResponseKeep;
                                   })
                         .Bound.Wait();
                     ctx->Window->SetViewport({100, 50});
                     task::Go([ctx, &firstCancelled] {
                       ctx->Done().Wait();
                       firstCancelled = true;
                     });
                   },
                   [&] {
                     note("first end");
                     scene::Result r;
                     r.NextSceneInput = std::string("from first");
                     return std::pair<std::string, std::optional<scene::Result>>{"nowhere", r};
                   }}));
  ASSERT_TRUE(en.w.SceneMap->AddScene(
      "second", scene::Scene{[&](std::shared_ptr<scene::Context> ctx) {
                               {
                                 std::scoped_lock lock(mu);
                                 secondCtx = ctx;
                               }
                               event::GlobalBind<event::EnterPayload>(*ctx->Handler, event::Enter,
                                                                      [&](event::EnterPayload) {
                                                                        secondFrames++;
                                                                        return event::ResponseKeep;
                                                                      });
                               event::GlobalBind<key::Event>(*ctx->Handler, key::AnyDown, [&](key::Event k) {
                                 note("second down " + std::to_string(k.Code));
                                 return event::ResponseKeep;
                               }).Bound.Wait();
                               event::GlobalBind<Empty>(*ctx->Handler, OnStop, [&](Empty) {
                                 std::this_thread::sleep_for(50ms);  // the close waits for it
                                 stops++;
                                 return event::ResponseKeep;
                               });
                             },
                             {}}));

  en.w.frameTime = &en.frameClock;
  en.Run("first", en.Options());
  ASSERT_TRUE(FramesUntil(en, [&] { return firstFrames.load() > 0; }));
  {
    std::scoped_lock lock(mu);
    EXPECT_EQ(firstCtx->PreviousScene, kLoadingScene);
    EXPECT_FALSE(firstCtx->SceneInput.has_value());
  }

  // Frame events at the configured 100 a second: one for every 10 ms on the frame clock.
  int before = firstFrames.load();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(OneFrame(en, firstFrames)) << "frame " << i;
  EXPECT_EQ(firstFrames.load() - before, 50);

  auto sh = en.screen.LastWindow();
  ASSERT_NE(sh, nullptr);

  // Keys: the press, then a focus loss releases it.
  sh->Send(scr::WindowKeyEvent{'a', 0x04, 0, key::DirPress});
  ASSERT_TRUE(Eventually([&] { return seen("down 4"); }));
  EXPECT_TRUE(en.w.State.IsDown(0x04));
  sh->Send(scr::WindowLifecycleEvent{scr::StageFocused, scr::StageVisible, {}});
  ASSERT_TRUE(Eventually([&] { return seen("up 4"); }));
  EXPECT_FALSE(en.w.State.IsDown(0x04));

  // Mouse: window (20, 20) is logical (10, 10). The upper entity stops the press; every plain
  // listener still hears it; the release makes a click that reaches both.
  sh->Send(scr::WindowMouseEvent{20, 20, mouse::ButtonLeft, 0, key::DirPress});
  sh->Send(scr::WindowMouseEvent{20, 20, mouse::ButtonLeft, 0, key::DirRelease});
  ASSERT_TRUE(Eventually([&] { return seen("under click"); }));
  {
    std::scoped_lock lock(mu);
    std::vector<std::string> mouseLog;
    for (const auto& l : log) {
      if (l.find("press") != std::string::npos || l.find("click") != std::string::npos) mouseLog.push_back(l);
    }
    // The plain click is raised without waiting, so it may land anywhere after the press.
    std::erase(mouseLog, "click");
    EXPECT_EQ(mouseLog, (std::vector<std::string>{"top press", "top click", "under click"}));
    EXPECT_EQ(relPress.X(), 110);
    EXPECT_EQ(relPress.Y(), 60);
  }
  EXPECT_TRUE(Eventually([&] { return seen("click"); }));
  EXPECT_EQ(presses.load(), 1);
  EXPECT_EQ(mouse::LatestEvent().X(), 10);
  EXPECT_EQ(mouse::LatestEvent().Y(), 10);

  // A release with another button makes no click.
  sh->Send(scr::WindowMouseEvent{20, 20, mouse::ButtonRight, 0, key::DirRelease});
  sh->Send(scr::WindowKeyEvent{'b', 0x05, 0, key::DirPress});  // a marker behind it in the queue
  ASSERT_TRUE(Eventually([&] { return seen("down 5"); }));
  {
    std::scoped_lock lock(mu);
    EXPECT_EQ(std::count(log.begin(), log.end(), "click"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "top click"), 1);
  }

  // Switch: the name asked for beats the one End gives; everything of the first scene is gone.
  en.w.GoToScene("second");
  ASSERT_TRUE(FramesUntil(en, [&] { return secondFrames.load() > 0; }));
  // The watcher wakes on its own task once the context is cancelled.
  EXPECT_TRUE(Eventually([&] { return firstCancelled.load(); }));
  EXPECT_TRUE(seen("first end"));
  {
    std::scoped_lock lock(mu);
    EXPECT_EQ(secondCtx->PreviousScene, "first");
    EXPECT_EQ(std::any_cast<std::string>(secondCtx->SceneInput), "from first");
  }
  int firstAtSwitch = firstFrames.load();
  EXPECT_TRUE(en.mouseTree.SearchIntersect({{-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6}}).empty());
  EXPECT_FALSE(en.callers->HasEntity(1));
  // The draw heap's length belongs to the draw task: it is read once that task has stopped.
  EXPECT_EQ(en.w.Viewport(), (intgeom::Point2{0, 0}));
  // The first scene's handlers are gone from the bus: the second scene hears the key, the first
  // does not (keys are handled one at a time, so once the second has it, the first would have).
  sh->Send(scr::WindowKeyEvent{'c', 0x06, 0, key::DirPress});
  ASSERT_TRUE(Eventually([&] { return seen("second down 6"); }));
  EXPECT_FALSE(seen("down 6"));
  EXPECT_EQ(firstFrames.load(), firstAtSwitch);

  // Closing waits for the stop handlers and returns no error.
  en.w.Quit();
  ASSERT_TRUE(Eventually([&] { return en.Finished(); }));
  EXPECT_EQ(en.heap->Len(), 0u);  // the first scene's renderables did not outlive it
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(en.result) << en.result.error().Message();
}

TEST(EngineRun, InitRefusesBadSetUpWithoutOpeningAWindow) {
  struct Case {
    std::string name;
    std::function<void(Engine&)> prepare;
    std::function<void(Config&)> change;
    bool failOption;
    std::string want;
  } cases[] = {
      {"failing option", nullptr, nullptr, true, "failed to create config: no such screen"},
      {"unknown level", nullptr, [](Config& c) { c.Debug.Level = "DEBUG"; }, false,
       "failed to parse debug config"},
      {"unknown language", nullptr, [](Config& c) { c.Language = "Klingon-ish"; }, false, ""},
      {"loading scene taken", [](Engine& en) { ASSERT_TRUE(en.w.SceneMap->AddScene(kLoadingScene, {})); },
       nullptr, false, "grevel:loading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine en;
    if (c.prepare) c.prepare(en);
    ConfigSetter opt = en.Options(c.change);
    if (c.failOption) opt = [](Config&) -> base::Result<void> { return base::Error("no such screen"); };
    auto r = en.w.Init("menu", {opt});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << r.error().Message();
    EXPECT_EQ(en.screen.LastWindow(), nullptr);
  }
}

TEST(EngineRun, UnknownFirstSceneClosesTheWindowWithNotFound) {
  Engine en;
  en.Run("menu", en.Options([](Config& c) {
    c.Debug.Level = "verbose";
    c.Debug.Filter = "no line has this";
  }));
  ASSERT_TRUE(Eventually([&] { return en.Finished(); }));
  ASSERT_FALSE(en.result);
  EXPECT_EQ(en.result.error().Message(), "Scene was not found");
}

TEST(EngineRun, ErrorSceneStandsInForAMissingScene) {
  Engine en;
  std::atomic<bool> started{false};
  ASSERT_TRUE(en.w.SceneMap->AddScene(
      "oops", scene::Scene{[&](std::shared_ptr<scene::Context>) { started = true; }, {}}));
  en.w.ErrorScene = "oops";
  en.Run("menu", en.Options());
  EXPECT_TRUE(Eventually([&] { return started.load(); }));
  en.w.Quit();
  ASSERT_TRUE(Eventually([&] { return en.Finished(); }));
  EXPECT_TRUE(en.result);
}

TEST(EngineRun, TransitionPaintsUntilItSaysStopAndViewportBoundsEndWithTheScene) {
  Engine en;
  std::mutex mu;
  std::vector<int64_t> frames;
  std::atomic<int> bStarts{0}, bFrames{0};
  intgeom::Point2 viewAtB{-1, -1};
  bool boundsAtB = true;
  ASSERT_TRUE(en.w.SceneMap->AddScene(
      "a", scene::Scene{[](std::shared_ptr<scene::Context> ctx) {
                          ctx->Window->SetViewportBounds(intgeom::NewRect2(100, 100, 4000, 4000));
                          ctx->Window->SetViewport({500, 300});
                          ctx->Window->NextScene();
                        },
                        [&] {
                          scene::Result r;
                          r.Transition = [&](render::Image& buf, int64_t frame) {
                            std::scoped_lock lock(mu);
                            frames.push_back(frame);
                            return !buf.Empty() && frame < 2;
                          };
                          return std::pair<std::string, std::optional<scene::Result>>{"b", r};
                        }}));
  ASSERT_TRUE(en.w.SceneMap->AddScene("b", scene::Scene{[&](std::shared_ptr<scene::Context> ctx) {
                                                          event::GlobalBind<event::EnterPayload>(
                                                              *ctx->Handler, event::Enter,
                                                              [&](event::EnterPayload) {
                                                                bFrames++;
                                                                return event::ResponseKeep;
                                                              });
                                                          std::scoped_lock lock(mu);
                                                          viewAtB = en.w.Viewport();
                                                          boundsAtB = en.w.ViewportBoundsOn();
                                                          bStarts++;
                                                        },
                                                        {}}));
  en.Run("a", en.Options());
  // The next scene starts while the transition paints.
  ASSERT_TRUE(Eventually([&] { return bStarts.load() == 1; }));
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(mu);
    return frames.size() >= 3;
  }));
  // Scene b's frames begin only once the transition has ended: no fourth call can follow.
  ASSERT_TRUE(Eventually([&] { return bFrames.load() > 0; }));
  en.w.Quit();
  ASSERT_TRUE(Eventually([&] { return en.Finished(); }));
  std::scoped_lock lock(mu);
  // The call that says stop is still shown.
  EXPECT_EQ(frames, (std::vector<int64_t>{0, 1, 2}));
  // Reset to (0, 0) under the old bounds, which clamp it to their corner; then no bounds.
  EXPECT_EQ(viewAtB, (intgeom::Point2{100, 100}));
  EXPECT_FALSE(boundsAtB);
}

class LineSink : public dlog::Writer {
 public:
  void Write(std::string_view line) override {
    std::scoped_lock lock(mu);
    text += std::string(line) + "\n";
  }
  std::string Text() {
    std::scoped_lock lock(mu);
    return text;
  }
  std::mutex mu;
  std::string text;
};

TEST(EngineRun, FailedBatchLoadIsLoggedAndTheFirstSceneStillStarts) {
  Engine en;
  auto sink = std::make_shared<LineSink>();
  dlog::SharedLogger().SetOutput(sink);
  std::atomic<bool> started{false};
  ASSERT_TRUE(en.w.SceneMap->AddScene(
      "menu", scene::Scene{[&](std::shared_ptr<scene::Context>) { started = true; }, {}}));
  en.Run("menu", en.Options([](Config& c) {
    c.Debug.Level = "verbose";
    c.BatchLoad = true;
    c.Assets.ImagePath = "/nonexistent/corvalinth/images";
    c.Assets.AudioPath = "/nonexistent/corvalinth/audio";
  }));
  EXPECT_TRUE(Eventually([&] { return started.load(); }));
  en.w.Quit();
  ASSERT_TRUE(Eventually([&] { return en.Finished(); }));
  dlog::SharedLogger().SetOutput(std::make_shared<dlog::FdWriter>(1, false));
  (void)dlog::SetLogLevel(dlog::Level::Error);
  auto text = sink->Text();
  EXPECT_NE(text.find("Done Loading Audio"), std::string::npos) << text;
  EXPECT_NE(text.find("Done Loading\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Done Loading Images"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR"), std::string::npos) << text;
}

TEST(EngineRun, AddSceneBeforeInitMakesTheDefaultWindow) {
  // A name of its own each run, since the default window lives as long as the process.
  static int run = 0;
  std::string name = "engine-test-scene-" + std::to_string(run++);
  EXPECT_TRUE(AddScene(name, {}));
  EXPECT_FALSE(AddScene(name, {}));
  EXPECT_TRUE(DefaultWindow().SceneMap->Get(name));
  EXPECT_EQ(&DefaultWindow(), &DefaultWindow());
}

}  // namespace
}  // namespace grevel
