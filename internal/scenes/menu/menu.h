// The main menu, "menu": the hub every front-end scene returns to. Key art under a dark wash on
// the left, the title and tagline, three large and seven small buttons each with its key, a line
// describing the button under the mouse, and the version. Choosing an entry writes the hand-over
// values for the next scene and switches to it; Quit by key asks for a second press first.
//
// Also DrawBackground, the darkened key art the other front-end scenes draw behind themselves.
//
// Threads: the engine runs the frame, key and click handlers on tasks of their own. The hover
// index, the quit deadline and the description sprite's picture belong to one run of the scene
// and are guarded by one lock of that run; the picture reaches the draw loop by an atomic swap.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/image.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/ui/button.h"

namespace corv::menu {

// What choosing an entry does.
enum action : int {
  actSkirmish = 0,
  actOnline = 1,
  actTutorial = 2,
  actSandbox = 3,
  actLoadGame = 4,
  actReplays = 5,
  actMapEditor = 6,
  actOptions = 7,
  actCredits = 8,
  actQuit = 9,
};

struct entry {
  const char* label;
  const char* hint;  // the key's name, right-aligned on the button
  uint32_t key;      // the key that chooses it (USB HID usage)
  bool primary;      // a large button of the upper block
  const char* blurb;
  action act;
};

// The entries in drawing order.
extern const std::array<entry, 10> menuEntries;

// The scale of the 1920 × 1080 layout for a W × H screen: min(W / 1920, H / 1080), where a size
// below 1 in either direction counts as 1920 × 1080.
double scaleFor(int64_t w, int64_t h);
// k × s rounded to the nearest whole number, halves away from zero.
int64_t px(double k, double s);

// Where everything of the menu goes on a W × H screen.
struct box {
  int64_t X = 0, Y = 0, W = 0, H = 0;
};
struct layout {
  int64_t W = 1920, H = 1080;  // the screen, unscaled
  double s = 1;
  int64_t x0 = 130;
  std::array<box, 10> buttons;  // in menuEntries order
  int64_t yEnd = 0;             // below the last row of buttons
};
layout layoutFor(int64_t w, int64_t h);

// A max(w, 1) × max(h, 1) premultiplied picture of colour c whose alpha falls from 235 at the
// left edge to 0 at the right in a smoothstep.
grevel::render::Image leftWash(int w, int h, hudart::RGBA c);

// Draws the shared front-end background on stack 0, layer 0 of the global draw stack: the key
// art stretched to 1920 × 1080 and darkened, or the procedural tissue picture without it.
void DrawBackground();
// Drops the finished background, so the next DrawBackground makes it afresh (benchmarks).
void forgetBackground();

// The 64 × 64 window icon scaled from pic with a Catmull-Rom kernel.
grevel::render::Image iconImage(const grevel::render::Image& pic);
// Gives the window the icon from the image cache; nothing when it is missing.
void setIcon(grevel::scene::Context& ctx);

// The scene: start routine below; each entry asks the window for its scene by name, and an end
// asked from outside comes back to the menu.
grevel::scene::Scene SceneDef();

// The clock the quit window reads.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
Clock SystemClock();

// Carries out an entry: the click sound, the hand-over values, then asks w for the entry's scene,
// or closes the window for Quit. w may be null (nothing is asked of a window then).
void choose(grevel::window::Window* w, int act);

// One run of the scene, as its start routine builds it.
class run {
 public:
  // Hover: the description of the button under (x, y), unless the quit warning still stands.
  void frame(double x, double y);
  // The key of entry i went down.
  void key(int i);
  // The hover index: -1 none, 0-9 a button, -2 the quit warning.
  int hover() const;
  // The description sprite's current picture.
  std::shared_ptr<const grevel::render::Image> blurbImage() const;
  std::shared_ptr<const grevel::render::Image> warningImage() const { return warning_; }
  std::shared_ptr<const grevel::render::Image> blurbFor(int i) const { return blurbs_.at(i); }
  const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
  // Waits until every handler of the run is bound.
  void waitBound() const;

 private:
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Clock clock);
  int hoveredAt(double x, double y) const;

  std::shared_ptr<grevel::scene::Context> ctx_;
  Clock now_;
  layout lay_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  std::vector<grevel::event::Binding> bindings_;
  std::array<std::shared_ptr<const grevel::render::Image>, 10> blurbs_;
  std::shared_ptr<const grevel::render::Image> blank_;
  std::shared_ptr<const grevel::render::Image> warning_;
  std::shared_ptr<grevel::render::Sprite> blurb_;
  mutable std::mutex mu_;
  int hover_ = -1;
  std::chrono::steady_clock::time_point quitDeadline_{};
};

// The start routine with its clock: draws the menu, binds its handlers and returns the run.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Clock clock);

}  // namespace corv::menu
