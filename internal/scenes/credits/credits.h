// The credits, "credits": who made the game and the licence notices of the software it is built
// with, one long list of rows paged with the keyboard or the mouse wheel between a title and a
// footer. Esc or a right click returns to the main menu.
//
// Threads: each scroll holds the run's lock while it moves the view and repaints the rows; row
// pictures reach the draw loop by atomic swaps.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/engine/hudart/theme.h"

namespace corv::credits {

// The credits, in short sections each opened by a "# " heading.
extern const std::string_view creditsText;
// The licence notices, one "==== name ====" section per package; made at build time.
extern const std::string_view licenceText;

// One row of the list.
struct line {
  std::string text;
  bool heading = false;
  friend bool operator==(const line&, const line&) = default;
};

// The rows of the credits followed by the licence notices.
std::vector<line> page();
// The rows of any two such texts.
std::vector<line> pageOf(std::string_view credits, std::string_view licences);

// The rows on screen at a logical height h and scale s: max(1, (h - 150s - 90s) / 28s).
int rowsFor(int64_t h, double s);

// The view over the list, with the row sprites it repaints.
struct pager {
  int top = 0;
  int total = 0;
  int rows = 0;

  // Moves the view by d rows within [0, total - rows]; true when it moved.
  bool scroll(int d);
};

// One run of the scene: the rows, the pager and the row sprites.
class run {
 public:
  run(std::vector<line> lines, int rows, double s, hudart::Theme theme);
  // Scrolls and, when the view moved, repaints every row sprite.
  void scroll(int d);
  pager view() const;
  const std::vector<std::shared_ptr<grevel::render::Sprite>>& sprites() const { return sprites_; }
  // How many times the rows were painted (once at the start).
  int paints() const;

 private:
  void paintLocked();

  mutable std::mutex mu_;
  std::vector<line> lines_;
  pager pager_;
  double s_;
  hudart::Theme theme_;
  std::shared_ptr<const grevel::render::Image> blank_;
  std::vector<std::shared_ptr<grevel::render::Sprite>> sprites_;
  int paints_ = 0;
};

// The start routine: draws the background, title, footer and rows and binds the keys.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx);
grevel::scene::Scene SceneDef();

}  // namespace corv::credits
