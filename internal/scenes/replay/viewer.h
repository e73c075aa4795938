// The replay viewer, "replay": plays the file named by the hand-over's ReplayPath. The recorded
// worlds follow one another at the chosen speed (1, 2, 4 or 8 recorded seconds per second), with
// pause and a free camera over the whole recorded map; a panel at the top left says where playback
// stands. Esc, an empty path or a file that cannot play return to the menu.
//
// Only a few decoded worlds are held at a time (frames.h): opening a long replay reads its frame
// lines' places and its first world, and a task decodes ahead of the frame shown. A replay that is
// damaged part way plays up to its last good frame and says so in the status.
//
// Threads: the key and frame handlers run on tasks of their own; the playback state, the renderers
// and the status belong to one run and sit behind its lock, held for the whole of each handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/scene/scene.h"
#include "internal/engine/camera/camera.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/terrain.h"
#include "internal/engine/renderer/units.h"
#include "internal/scenes/replay/frames.h"

namespace corv::replayview {

// Frame handler calls per second, and per recorded frame at speed 1.
inline constexpr int kTicksPerFrame = 60;
inline constexpr int kMaxSpeed = 8;
// Decoded frames held at most: the one shown and three ahead.
inline constexpr int kKeepFrames = 4;

// The playback clock: a counter that the speed adds to on every frame handler call unless paused.
struct playback {
  int64_t counter = 0;
  int speed = 1;
  bool paused = false;

  void tick() {
    if (!paused) counter += speed;
  }
  void faster() {
    if (speed < kMaxSpeed) speed *= 2;
  }
  void slower() {
    if (speed > 1) speed /= 2;
  }
  void togglePause() { paused = !paused; }
  // The frame shown (from 0) among n frames: counter ÷ 60, never past the last.
  int shown(int n) const;
};

// "t=%ds   frame %d/%d   x%d%s": the tick in whole seconds (20 ticks each), the shown frame from 1,
// the frames that play, the speed, "   [PAUSED]" while paused; then "   [damaged after frame N]"
// when the replay turned out damaged after its Nth frame (damagedAfter ≥ 0).
std::string statusText(uint32_t tick, int shown, int total, int speed, bool paused, int damagedAfter);

// One run of the viewer.
class run {
 public:
  ~run();
  // A pressed key (engine key code).
  void key(uint32_t code);
  // One frame: camera, culling, playback, renderers, status.
  void frame();

  std::string status() const;
  std::string nextScene() const;
  playback state() const;
  int shownFrame() const;
  const std::shared_ptr<frameCache>& cache() const { return cache_; }
  const std::shared_ptr<camera::Camera>& cam() const { return cam_; }
  void waitBound() const;
  // For tests: waits until the frame the next frame call will want is decoded (or cannot be).
  void settle();

  // Seconds, for the camera's step; the steady clock unless a test sets it.
  std::function<double()> now;

 private:
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const std::string& path,
                                    std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu);
  void leave();

  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<std::string> next_;
  std::shared_ptr<std::mutex> nextMu_;
  mutable std::mutex mu_;
  playback play_;
  std::shared_ptr<frameCache> cache_;
  std::shared_ptr<const replay::Frame> current_;
  int shown_ = 0;
  double last_ = -1;
  std::shared_ptr<camera::Camera> cam_;
  std::shared_ptr<renderer::TerrainRenderer> terrain_;
  std::unique_ptr<renderer::NodeRenderer> nodes_;
  std::unique_ptr<renderer::UnitRenderer> units_;
  std::unique_ptr<renderer::BuildingRenderer> buildings_;
  std::string status_;
  std::shared_ptr<grevel::render::Text> statusLine_;
  grevel::task::Subscription onEnd_;
  std::vector<grevel::event::Binding> bindings_;
};

// The start routine: sets next to "menu"; with an empty path asks the window for the next scene
// at once; opens the replay (on failure logs "replay load failed: <why>" and asks for the next
// scene); otherwise draws the first world and the panel and binds the keys and the frame. Returns
// the run, or none when nothing plays.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const std::string& path,
                           std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu);

// The scene: starts on the hand-over's ReplayPath; its end clears the path and returns the next
// scene.
grevel::scene::Scene SceneDef();

}  // namespace corv::replayview
