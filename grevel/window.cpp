/*
 * Creates, configures and shuts down the engine's window, and forwards cursor, placement, icon and
 * title requests to the shell window. Each request takes its own reference through ShellWindow()
 * and returns an error while there is none. Shutdown has two routes: Quit sends an existing shell
 * window a lifecycle event, and otherwise closes quitCh itself, which wakes the draw waiters.
 */
#include "grevel/window.h"

#include <utility>

#include "grevel/debugstream/commands.h"
#include "grevel/event/default.h"
#include "grevel/task/pool.h"

namespace grevel {
namespace {
std::atomic<int32_t> lastControllerID{0};

base::Error NoWindowYet() { return base::Error("the window is not open"); }
}  // namespace

Window::Window()
    : Driver(shell::driver::Main),
      eventHandler(&event::SharedBus()),
      CallerMap(&event::SharedCallerMap()),
      MouseTree(&mouse::SharedTree()),
      CollisionTree(&collision::SharedTree()),
      DrawStack(render::MainDrawStack()),
      ControllerID(lastControllerID.fetch_add(1) + 1),
      ParentContext(task::Context::Background()) {
  bkgFn = [] { return Background{}; };
  prePublish = [](render::Image&) {};
  // A close wakes the draw loop and every sender waiting on it.
  quitSub_ = quitCh.OnClose([this] {
    std::scoped_lock lock(drawMu_);
    wakeDrawLocked();
    drawCv_.notify_all();
  });
}

// The loops use this object's members, so those that were started must finish before any member
// goes.
Window::~Window() {
  if (lifecycleStarted_.IsClosed()) {
    Quit();
    lifecycleDone_.Wait();
  }
  if (sceneLoopStarted_.IsClosed()) {
    // Quit was skipped if the lifecycle loop never started, so the scene loop needs its stop
    // signal from here.
    quitCh.Close();
    sceneLoopDone_.Wait();
  }
  // The callback locks drawMu_ through this, so it is detached before the members are destroyed.
  quitSub_.Reset();
  skipSceneCh.Close();
  transitionCh.Close();
}

void Window::ApplyConfig(const Config& c) {
  config = c;
  ScreenWidth = c.Screen.Width;
  ScreenHeight = c.Screen.Height;
  FrameRate = c.FrameRate;
  DrawFrameRate = c.DrawFrameRate;
  IdleDrawFrameRate = c.IdleDrawFrameRate;
  Driver = c.Driver;
}

// The task owns copies of the channel and the name, since it may outlive both the caller's string
// and this window.
void Window::GoToScene(std::string_view name) {
  // The request waits until the scene loop takes it; the caller never does.
  task::Go([ch = skipSceneCh, n = std::string(name)] { ch.Send(n); });
}

void Window::Quit() {
  auto w = ShellWindow();
  if (w) {
    // The input loop takes this like the user closing the window.
    w->Send(shell::screen::WindowLifecycleEvent{shell::screen::StageDead, shell::screen::StageDead, {}});
  } else {
    quitCh.Close();
  }
  if (config.EnableDebugConsole) debugstream::SharedCommands().RemoveScope(ControllerID);
}

void Window::debugConsole(std::istream& in, std::ostream& out) {
  debugstream::AttachToStream(ParentContext, in, out);
  // The cast fixes the type stored in the any: any_cast finds only that exact pointer type.
  debugstream::AddDefaultsForScope(ControllerID, std::any(static_cast<window::Window*>(this)));
}

// The error is stored before Quit so that it is there once quitCh closes. The inner scope frees
// shellMu_, which Quit locks again through ShellWindow().
void Window::exitWithError(base::Error err) {
  {
    std::scoped_lock lock(shellMu_);
    exitError_ = std::move(err);
  }
  Quit();
}

std::optional<base::Error> Window::ExitError() const {
  std::scoped_lock lock(shellMu_);
  return exitError_;
}

std::shared_ptr<shell::screen::Window> Window::ShellWindow() const {
  std::scoped_lock lock(shellMu_);
  return shellWindow_;
}

base::Result<void> Window::HideCursor() {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->HideCursor();
}

base::Result<void> Window::MoveWindow(int64_t x, int64_t y, int64_t width, int64_t height) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->MoveWindow(x, y, width, height);
}

base::Result<void> Window::SetBorderless(bool on) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->SetBorderless(on);
}

base::Result<void> Window::SetFullScreen(bool on) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->SetFullScreen(on);
}

base::Result<void> Window::SetIcon(const render::Image& icon) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->SetIcon(icon);
}

base::Result<void> Window::SetTitle(std::string_view title) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  // The title is cut at a zero or invalid byte, so "Over\0flow" becomes "Over".
  return w->SetTitle(shell::screen::sanitizeUTF8(title, 4096));
}

base::Result<void> Window::SetTopMost(bool on) {
  auto w = ShellWindow();
  if (!w) return NoWindowYet();
  return w->SetTopMost(on);
}

}  // namespace grevel
