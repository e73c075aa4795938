// The engine's window: the shell window it draws on, the two draw buffers, the logical screen
// size, the viewport and the handles of the shared engine parts, and the loops that run it.
//
// The lifecycle loop (started by the shell's driver) makes the buffers and the shell window,
// starts the draw loop and the input loop and waits for the window to close. The draw loop
// draws the draw stack into the two buffers in turn and has the shell stretch each finished
// one onto the window; it follows the scene loop's hand-over signals so that nothing is drawn
// while a scene is torn down or while a scene transition paints the buffers itself.
//
// Scenes see the window only as window::Window.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/chan.h"
#include "grevel/collision/tree.h"
#include "grevel/config.h"
#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/events.h"
#include "grevel/key/state.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/image.h"
#include "grevel/scene/scene.h"
#include "grevel/shell/screen/screen.h"
#include "grevel/task/context.h"
#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"
#include "grevel/window/window.h"

namespace grevel {

// The engine's own loading scene, run before the program's first scene.
inline const std::string kLoadingScene = "grevel:loading";

// What every buffer is filled with before a frame is drawn into it: a uniform colour and, when
// set, a picture copied over it at the top-left corner.
struct Background {
  render::Pixel Color{0, 0, 0, 255};
  std::shared_ptr<const render::Image> Image;
};

class Window : public window::Window {
 public:
  // An empty key state and scene channels, the next controller ID, the shell's driver, the
  // shared bus, caller map, trees and draw stack, a black background, a never-cancelled
  // parent context. Everything else is zero.
  Window();
  // Closes the window if it is still open and waits for its loops.
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes the configuration: screen size, frame rates and driver come from it.
  void ApplyConfig(const Config& c);

  // Configures the engine from the options, starts the scene loop and hands this thread to the
  // shell's driver; returns once the window has closed, with the error that ended it, if any.
  base::Result<void> Init(const std::string& firstScene, std::initializer_list<ConfigSetter> options = {});

  // ---- as scenes see it ----
  intgeom::Point2 Bounds() const override { return {ScreenWidth, ScreenHeight}; }
  event::Handler& EventHandler() override { return *eventHandler; }
  void GoToScene(std::string_view name) override;
  base::Result<void> HideCursor() override;
  bool InFocus() const override { return inFocus.load(); }
  base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t width, int64_t height) override;
  void NextScene() override { GoToScene(""); }
  void Quit() override;
  base::Result<void> SetBorderless(bool on) override;
  base::Result<void> SetFullScreen(bool on) override;
  base::Result<void> SetIcon(const render::Image& icon) override;
  base::Result<void> SetTitle(std::string_view title) override;
  base::Result<void> SetTopMost(bool on) override;
  void SetViewport(intgeom::Point2 p) override;
  void SetViewportBounds(intgeom::Rect2 r) override;
  void ShiftViewport(intgeom::Point2 delta) override;
  intgeom::Point2 Viewport() const override;
  // Switches the bounds off; the viewport stays where it is.
  void RemoveViewportBounds();
  // The bounds as stored, and whether they apply.
  intgeom::Rect2 ViewportBounds() const;
  bool ViewportBoundsOn() const;

  // ---- lifecycle ----
  // Run by the shell's driver with its screen: makes the buffers and the window, starts the
  // draw and input loops, waits for the window to close, then releases it.
  void lifecycleLoop(shell::screen::Screen& s);
  // Sets the logical screen size and, once the screen is known, makes both buffers and
  // textures at that size.
  base::Result<void> UpdateViewSize(int64_t width, int64_t height);
  // Clears the whole window to the background and recomputes the rectangle the logical screen
  // is stretched onto. Run for the new window and for every size report.
  base::Result<void> ChangeWindow(int64_t width, int64_t height);
  // Attaches the debug console to the streams under ParentContext and adds this window's
  // commands under its ControllerID.
  void debugConsole(std::istream& in, std::ostream& out);
  // Records err as the reason the window ended, then closes it.
  void exitWithError(base::Error err);
  // The error that ended the window; none after an ordinary close.
  std::optional<base::Error> ExitError() const;
  // The part of the window, in window pixels, that the logical screen is stretched onto.
  intgeom::Rect2 WindowRect() const;
  // The shell window, once the lifecycle loop has made it.
  std::shared_ptr<shell::screen::Window> ShellWindow() const;

  // ---- scenes ----
  // Runs the scenes one after the other until the window closes or a scene is missing.
  void sceneLoop(std::string firstScene, bool trackInputChanges);
  // Paints the held result's transition, if any, while the draw loop is stopped.
  void sceneTransition(const scene::Result& result);
  scene::Scene loadingScene();
  void loadAssets();
  void bindInputTracker();

  // ---- input ----
  // Delivers a mouse event at logical position (x, y): targeted at the spaces under the
  // pointer, then to every listener, then targeted again in world coordinates.
  void TriggerMouseEvent(double x, double y, mouse::Button button, event::EventID<mouse::EventPtr> type);
  // Hands the targeted event to the spaces under the record's position, topmost first, until
  // one stops it; presses are remembered and releases make clicks.
  void Propagate(event::EventID<mouse::EventPtr> targeted, const mouse::Event& me);

  // ---- drawing ----
  // The draw hand-over signal from the scene loop; waits until the draw loop takes it (or the
  // window closes).
  void SendDrawHandover();
  // Runs fn on the draw loop's task between two ordinary frames; waits until the draw loop
  // takes it (or the window closes).
  void SendBetweenDraw(std::function<void()> fn);
  // Shows the buffer the next publish uses and makes the other one current. Only the draw loop
  // calls it, or the scene loop while the draw loop is stopped.
  void publish();
  // One ordinary frame: publish the current buffer, then draw the stack into it afresh. Only
  // the draw loop calls it (and benchmarks, while the draw loop waits).
  void drawOrdinaryFrame();
  // The pixels of the buffer the next publish shows.
  render::Image& NextPublishBuffer();
  // Fills img over its whole bounds with the background (a copy, no blending).
  void FillBackground(render::Image& img) const;
  // The draw period for a frame rate: 10^9 / rate ns; 0 never ticks.
  static task::Duration DrawPeriod(int64_t rate);

  // ---- fields ----
  key::State State;               // the keys that are down
  Chan<bool> transitionCh;        // the scene's start function has returned
  Chan<std::string> skipSceneCh;  // requests to end the current scene
  task::Signal quitCh;            // closed once the window has closed
  int64_t ScreenWidth = 0;
  int64_t ScreenHeight = 0;
  int64_t FrameRate = 0;
  int64_t DrawFrameRate = 0;
  int64_t IdleDrawFrameRate = 0;
  std::array<std::shared_ptr<shell::screen::Image>, 2> winBuffers;
  shell::screen::Screen* screenControl = nullptr;
  std::array<std::shared_ptr<shell::screen::Texture>, 2> windowTextures;
  std::atomic<uint8_t> bufferIdx{0};  // the buffer and texture the next publish uses
  std::unique_ptr<task::Ticker> DrawTicker;
  const task::TimeSource* drawTime = &task::SystemTime();   // the draw ticker's clock
  const task::TimeSource* frameTime = &task::SystemTime();  // the frame loop's clock
  std::function<Background()> bkgFn;
  grevel::Driver Driver;
  std::function<void(render::Image&)> prePublish;
  render::RenderablePtr LoadingR;  // drawn in loading frames when set
  std::string firstScene;
  std::string ErrorScene;
  std::unique_ptr<scene::Map> SceneMap = scene::NewMap();
  event::Handler* eventHandler = nullptr;
  event::CallerMap* CallerMap = nullptr;
  collision::Tree* MouseTree = nullptr;
  collision::Tree* CollisionTree = nullptr;
  std::shared_ptr<render::DrawStack> DrawStack;
  mouse::Event LastMouseEvent;
  mouse::Event LastRelativeMouseEvent;
  mouse::Event lastRelativePress;
  mouse::Event LastMousePress;
  std::any FirstSceneInput;
  int32_t ControllerID = 0;
  Config config;
  std::atomic<int32_t> mostRecentInput{0};
  task::Context ParentContext;
  bool UseAspectRatio = false;
  double aspectRatio = 0;
  std::atomic<bool> inFocus{false};

 private:
  void drawLoop();
  void inputLoop();
  void drawLoadingFrame();
  // True when a hand-over signal was waiting and is now taken.
  bool takeHandover();
  // Waits for a hand-over signal and takes it; false when the window closed first.
  bool waitHandover();
  void wakeDrawLocked();
  void focusChanged(bool gained);
  void handleInput(const std::any& e);
  void enqueueDelivery(std::function<void()> fn);
  void deliveryLoop();
  void deliverKey(const key::Event& ev);
  std::vector<std::shared_ptr<collision::Space>> spacesUnder(const mouse::Event& me);

  // Keyboard and mouse events waiting for their turn, oldest first.
  std::mutex deliveryMu_;
  std::condition_variable deliveryCv_;
  std::deque<std::function<void()>> deliveries_;
  bool deliveryClosed_ = false;

  task::Signal sceneLoopStarted_;
  task::Signal sceneLoopDone_;

  // The shell window; set once by the lifecycle loop.
  mutable std::mutex shellMu_;
  std::shared_ptr<shell::screen::Window> shellWindow_;
  std::optional<base::Error> exitError_;

  mutable std::mutex rectMu_;
  intgeom::Rect2 windowRect_;
  // The buffer that clears the window on a size change; kept while the window keeps its size.
  std::shared_ptr<shell::screen::Image> clearBuffer_;

  // The viewport, read and replaced as a whole.
  mutable std::mutex viewMu_;
  intgeom::Point2 viewPos_;
  intgeom::Rect2 viewBounds_;
  bool useViewBounds_ = false;

  // The draw loop's mailbox: hand-over signals, functions to run between frames, and the
  // signal that wakes the draw loop out of its wait for the next tick.
  struct BetweenDraw {
    std::function<void()> fn;
    bool taken = false;
  };
  std::mutex drawMu_;
  std::condition_variable drawCv_;
  int64_t handoversSent_ = 0;
  int64_t handoversTaken_ = 0;
  std::deque<std::shared_ptr<BetweenDraw>> betweenDraw_;
  task::Signal drawWake_;
  task::Subscription quitSub_;

  task::Signal lifecycleStarted_;
  task::Signal lifecycleDone_;
  task::Signal drawDone_;
  task::Signal inputDone_;
};

}  // namespace grevel
