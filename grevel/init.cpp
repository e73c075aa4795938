/*
 * Sets up a window from its options and runs it until the driver returns. Init does its fallible
 * set-up first, then starts the scene loop and the optional helpers as tasks, and last gives the
 * calling thread to Driver. The free functions below forward to one shared window, so scenes can
 * be added before Init runs.
 */
#include "grevel/init.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "grevel/dlog/dlog.h"
#include "grevel/event/default.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/joystick_watch.h"
#include "grevel/task/pool.h"

namespace grevel {

base::Result<void> Window::Init(const std::string& first, std::initializer_list<ConfigSetter> options) {
  auto [c, err] = NewConfig(options);
  // err is a Result, so it is false when a setter failed.
  if (!err) return base::Wrap(err.error(), "failed to create config");
  std::string level = c.Debug.Level;
  std::transform(level.begin(), level.end(), level.begin(),
                 [](unsigned char ch) { return std::toupper(ch); });
  auto lvl = dlog::ParseDebugLevel(level);
  if (!lvl) return base::Wrap(lvl.error(), "failed to parse debug config");
  // A line passes when its text (file name, then its values) holds the filter.
  dlog::SetFilter([filter = c.Debug.Filter](std::string_view line) {
    // The filter string is held by the closure because c ends with Init, while the logger keeps
    // the function.
    return filter.empty() || line.find(filter) != std::string_view::npos;
  });
  if (auto r = dlog::SetLogLevel(*lvl); !r) return r.error();
  if (auto r = grevelerr::SetLanguageString(c.Language); !r) return r.error();

  ApplyConfig(c);
  inFocus.store(true);
  DrawTicker = std::make_unique<task::Ticker>(DrawPeriod(DrawFrameRate), *drawTime);
  // The loading scene shares the map with the program's scenes, so a name already taken fails
  // here, before the scene loop starts.
  if (auto r = SceneMap->AddScene(kLoadingScene, loadingScene()); !r) return r.error();

  sceneLoopStarted_.Close();
  task::Go([this, first, track = c.TrackInputChanges] {
    sceneLoop(first, track);
    sceneLoopDone_.Close();
  });

  if (c.TrackInputChanges) trackJoystickChanges(*eventHandler);

  if (c.EnableDebugConsole) {
    task::Go([this] { debugConsole(std::cin, std::cout); });
  }

  Driver([this](shell::screen::Screen& s) { lifecycleLoop(s); });
  // Errors met while running come back here: an unknown first scene ends as "Scene was not found".
  if (auto e = ExitError()) return *e;
  return base::Ok();
}

Window& DefaultWindow() {
  static std::once_flag once;
  static Window* w = nullptr;
  // The window lives for the whole program; its loops may still run at exit.
  std::call_once(once, [] { w = new Window(); });
  return *w;
}

base::Result<void> Init(const std::string& firstScene, ConfigSetter option) {
  auto& w = DefaultWindow();
  w.DrawStack = render::MainDrawStack();
  // Must be set before w.Init, which dereferences eventHandler when joystick changes are tracked.
  w.eventHandler = &event::SharedBus();
  if (option) return w.Init(firstScene, {option});
  return w.Init(firstScene, {});
}

base::Result<void> AddScene(const std::string& name, scene::Scene s) {
  return DefaultWindow().SceneMap->AddScene(name, std::move(s));
}

bool IsDown(key::Code code) { return DefaultWindow().State.IsDown(code); }
void SetViewportBounds(intgeom::Rect2 r) { DefaultWindow().SetViewportBounds(r); }
void ShiftViewport(intgeom::Point2 delta) { DefaultWindow().ShiftViewport(delta); }

}  // namespace grevel
