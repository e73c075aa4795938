// The camera of a scene's view of a world: the arrow keys and the screen edges scroll it with eased
// speeds, and the middle mouse button grabs the world and drags it. Whole pixels go to the engine's
// viewport and the fractions are carried to the next frame. The engine's viewport bounds are kept
// equal to the world widened by the overscroll pads, so the view may reach under the HUD.
//
// Locking: the camera's own lock guards its fields. The installed handlers, Update, Freeze and
// SetOverscroll hold it for their whole run, including the calls that move or bound the engine's
// viewport; no other game lock is taken under it. A scene handler holding the input handler's lock
// may call into the camera, never the other way round.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "grevel/scene/scene.h"
#include "grevel/alg/intgeom/intgeom.h"

namespace corv::camera {

// Pixels from each screen edge in which the pointer scrolls the view.
inline constexpr double EdgeBand = 20;
// Longest frame a step counts, in seconds.
inline constexpr double MaxStep = 0.1;
// Pixels per second per step of the ScrollSpeed setting.
inline constexpr double SpeedPerStep = 90;
inline constexpr double Sqrt2 = 1.4142135623730951;
// Easing time constants, seconds: on an axis with input, and on one without.
inline constexpr double TauMoving = 0.12;
inline constexpr double TauIdle = 0.09;
// Below this speed, in pixels per second, an axis without input stops.
inline constexpr double StopSpeed = 4;

// What one frame of scrolling reads: the settings, the pointer, the screen and the arrow keys.
struct StepInput {
  double scrollSpeed = 8;
  bool edgeScroll = true;
  double mouseX = 0, mouseY = 0;
  double screenW = 0, screenH = 0;
  bool up = false, down = false, left = false, right = false;
};

class Camera : public std::enable_shared_from_this<Camera> {
 public:
  Camera(int worldW, int worldH) : WorldW(worldW), WorldH(worldH) {}
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Bounds the engine's viewport and installs the focus, middle-button and motion handlers.
  void Init(std::shared_ptr<grevel::scene::Context> ctx);
  // Stores new pads and bounds the engine's viewport again; unchanged pads touch nothing.
  void SetOverscroll(int left, int top, int right, int bottom);
  // One frame of key and edge scrolling, dt seconds long.
  void Update(const grevel::scene::Context& ctx, double dt);
  // A frozen camera refuses new grabs; freezing ends a grab in progress.
  void Freeze(bool b);

  // ---- the parts the handlers run, each under the lock ----
  void Grab(double x, double y);
  void Release();
  // The whole pixels the view moves for a pointer at (x, y) during a grab.
  std::pair<int64_t, int64_t> DragTo(double x, double y);
  void SetFocused(bool focused);
  // One frame of key and edge scrolling; the whole pixels the view moves.
  std::pair<int64_t, int64_t> Step(const StepInput& in, double dt);

  // A copy of the state, for tests and the debug console.
  struct State {
    double vx = 0, vy = 0, fx = 0, fy = 0;
    bool unfocused = false, mouseSeen = false, grabbed = false, frozen = false;
    double gx = 0, gy = 0;
  };
  State Snapshot() const;
  grevel::intgeom::Rect2 Bounds() const;

  const int WorldW;
  const int WorldH;

 private:
  void grab(double x, double y);
  void release() { grabbed = false; }
  std::pair<int64_t, int64_t> dragTo(double x, double y);
  std::pair<int64_t, int64_t> step(const StepInput& in, double dt);
  grevel::intgeom::Rect2 bounds() const;
  void applyBounds();

  double vx = 0, vy = 0;
  double fx = 0, fy = 0;
  struct pads {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const pads&, const pads&) = default;
  } pad;
  bool unfocused = false;
  bool mouseSeen = false;
  bool grabbed = false;
  double gx = 0, gy = 0;
  bool frozen = false;

  mutable std::mutex mu_;
  std::shared_ptr<grevel::scene::Context> ctx_;
};

// A camera for a world of that size; everything else zero.
std::shared_ptr<Camera> New(int worldW, int worldH);

}  // namespace corv::camera
