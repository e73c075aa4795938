// Options, "options": every row of the options table in the game's menu panel over the
// front-end background, then "Back". Up and Down (or the mouse) move the focus, Left and Right
// (or the arrows) change the focused option, Enter and Space activate it; every change is
// stored, saved and applied at once, with a click. A save that fails leaves the change in force
// for this run and says so on one line under the panel until a later save succeeds.
//
// Threads: the key, mouse and frame handlers run on tasks of their own. The focus, the panel and
// the error line belong to one run of the scene and sit behind one lock of that run, held for
// the whole of each handler, so two quick presses change the settings one after the other.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/engine/hud/menu.h"
#include "internal/settings/options.h"
#include "internal/settings/settings.h"

namespace corv::options {

// The list model: focus 0 … n-1 is an option row, n the Back row.
struct list {
  int focus = 0;
  int n = static_cast<int>(settings::Options().size());

  // Moves the focus by d, wrapping over the n + 1 rows.
  void move(int d);
  // On an option row: replaces s by the row's change by d and returns true. On Back: false,
  // and s stays.
  bool step(int d, settings::Settings& s) const;
  bool back() const { return focus == n; }
  int rows() const { return n + 1; }
  // What the panel shows for s.
  hud::MenuView view(const settings::Settings& s) const;
};

inline constexpr const char* kSubtitle = "Saved as you change them";
inline constexpr const char* kFooter = "\u2191 \u2193 choose    \u2190 \u2192 change    Esc back";

// One run of the scene.
class run {
 public:
  // A pressed key (engine key code).
  void key(uint32_t code);
  // A mouse press at (x, y) with a button.
  void press(double x, double y, int button);
  // The pointer moved to (x, y): the focus follows it.
  void motion(double x, double y);
  // The frame: lays the panel out for the window and the current settings.
  void frame();

  int focus() const;
  // The error line under the panel; empty while the last save succeeded.
  std::string saveError() const;
  const hud::GameMenu& menu() const { return *menu_; }
  void waitBound() const;

 private:
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx);
  void changeLocked(int d);
  void activateLocked();
  void backLocked();
  // Shows or clears the error line for the panel's current place.
  void placeErrorLocked(int w, int h, double scale, const hud::MenuView& v);
  void saveLocked();

  std::shared_ptr<grevel::scene::Context> ctx_;
  mutable std::mutex mu_;
  list list_;
  std::unique_ptr<hud::GameMenu> menu_;
  std::string saveError_;
  std::string shownError_;
  int shownX_ = -1, shownY_ = -1, shownSize_ = -1;
  std::shared_ptr<grevel::render::Sprite> errorSprite_;
  std::vector<grevel::event::Binding> bindings_;
};

// The start routine: draws the background, opens the panel, binds the handlers and returns the run.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx);
grevel::scene::Scene SceneDef();

}  // namespace corv::options
