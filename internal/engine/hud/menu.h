// The modal list menu of the pause menu and the options scene: a dark veil over the window and a
// framed box in the faction's style with a title, an optional subtitle, one plate per row (a value
// between arrows where the row has one, a key hint at its right end), the focused row's help and
// a footer. It knows nothing of what the rows do: the owner fills a MenuView every frame, calls
// Update, hit-tests clicks with HitTest and handles the keys itself.
//
// Logic side only: the owning scene runs Update in its frame handler and HitTest, Show and Hide
// in its input handlers, one at a time, so the menu takes no lock. The picture reaches the draw
// loop only through the panel's publication.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "grevel/render/drawstack.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hud {

using Image = grevel::render::Image;

struct MenuRow {
  std::string Label;
  std::string Value;  // when not empty: shown between arrows that step it
  std::string Key;    // a key hint at the row's right end
  std::string Help;   // shown under the rows while the row has focus
  bool Disabled = false;
  bool Warn = false;  // the label in the warning colour, unless disabled
};

struct MenuView {
  std::string Title;
  std::string Subtitle;
  std::vector<MenuRow> Rows;
  int Focus = -1;  // any value outside the rows: none
  std::string Footer;
};

// Every field with its name, strings quoted: two views print alike only when they are alike.
std::string String(const MenuView& v);

// The left and right arrow squares of a row; both empty for a row without a value.
using ArrowPair = std::pair<hudart::Rect, hudart::Rect>;

// The menu's layout for one window size, scale and view, in screen pixels.
struct menuGeom {
  double k = 1;
  hudart::Rect box;
  hudart::Rect inner;
  int titleY = 0;
  int subtitleY = 0;
  std::vector<hudart::Rect> rows;
  std::vector<ArrowPair> arrows;
  int helpY = 0;
  int footerY = 0;
};

menuGeom menuGeomFor(int screenW, int screenH, double scale, const MenuView& view);

// How row i is drawn: its text colour and plate state.
struct MenuRowLook {
  hudart::RGBA colour;
  hudart::CellState plate = hudart::CellNormal;
};
MenuRowLook menuRowLook(const MenuView& view, int i, const hudart::Theme& t);

class GameMenu {
 public:
  // The panel (layer 50) sits on the screen stack of stack, hidden; the menu starts closed.
  explicit GameMenu(unit::Race race,
                    std::shared_ptr<grevel::render::DrawStack> stack = grevel::render::MainDrawStack());

  // Opens the menu; nothing is drawn until the next Update.
  void Show();
  // Closes the menu, hides the panel and forgets the hit rectangles.
  void Hide();
  bool Open() const { return open_; }

  // While open and with a positive size: lays the menu out, replaces the hit rectangles and shows
  // the panel, repainting only when the view, the size or the scale to hundredths changed.
  void Update(int screenW, int screenH, double scale, const MenuView& view);

  // The row under (x, y) and which of its arrows: -1 left, +1 right, 0 the row itself; arrows are
  // tried before rows. ok is false when nothing is hit.
  struct Hit {
    int row = 0;
    int arrow = 0;
    bool ok = false;
  };
  Hit HitTest(int x, int y) const;

  // For tests and the benchmark.
  const draw::panel& Panel() const { return *p_; }
  const hudart::Theme& theme() const { return theme_; }
  // Paints the whole picture of g and view into img (the window's size).
  void paint(Image& img, const menuGeom& g, const MenuView& view);

 private:
  hudart::Theme theme_;
  std::unique_ptr<draw::panel> p_;
  bool open_ = false;
  std::vector<hudart::Rect> rows_;
  std::vector<ArrowPair> arrows_;
  // The painted box frame and the size and scale it was painted for; kept across hiding.
  std::string chromeKey_;
  Image chrome_;
};

// The constructor as the scenes call it: the options scene passes race 2, the pause menu the
// player's race.
inline std::unique_ptr<GameMenu> NewGameMenu(unit::Race race) { return std::make_unique<GameMenu>(race); }

}  // namespace corv::hud
