// Menu buttons and the menu theme: the retained widgets of the front-end scenes (main menu,
// faction selection, load game, replays, map list, lobby, credits).
//
// A button is drawn once onto the engine's main draw stack (stack 2: the plate at layer 10, the
// label and hint at layer 12) and then kept: a hover change swaps only its plate picture, a
// label change only its text. Plates come from the HUD art's plate cache in the menu theme.
//
// Threads: the press handler, the frame handler and the draw task may run at once. The buttons
// of one BindClicks list share one lock, taken by both handlers and by every operation below;
// a button in no list has a lock of its own. Pictures and texts on the draw stack are replaced
// whole, never changed in place. The public fields are read under that lock once the button is
// drawn, so change them only while it is undrawn (Undraw, change, DrawButton).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/hudart/theme.h"
#include "internal/engine/ui/widget_lock.h"

namespace corv::ui {

// The shared menu theme. It starts as the Vavuzoviv theme; the main menu and the faction
// selection set a faction's theme when they start. Buttons drawn or re-plated afterwards use
// it; plates already on screen keep their picture until their next re-plate.
void SetTheme(unit::Race r);
// A copy of the menu theme.
hudart::Theme Theme();

// The generated menu font for (size, bold, straight colour c), made once per key from the
// embedded HUD fonts; when generation fails, the engine's default font (not retried).
std::shared_ptr<grevel::render::Font> Font(bool bold, grevel::render::Color c, double size);

class Button {
 public:
  double X = 0, Y = 0;            // top-left corner in screen pixels
  double W = 0, H = 0;            // size in pixels
  std::string Label;              // centred text
  std::function<void()> OnClick;  // run on a left click; may be empty
  bool Active = false;            // the current choice, drawn lit
  bool Primary = false;           // the default action, drawn lit like Active while not hovered
  std::string Hint;               // optional second text, right-aligned inside the plate
  double TextSize = 0;            // label size in pixels; 0 or less means 22

  Button();

  // Label = s; when drawn, the label shows s re-centred.
  void SetLabel(std::string s);
  // Stores h when it differs and, when drawn, swaps the plate picture for the new state.
  void SetHover(bool h);
  // X ≤ x ≤ X + W and Y ≤ y ≤ Y + H.
  bool Contains(double x, double y) const;
  // Withdraws everything the button drew; the hover flag stays.
  void Undraw();
  // TextSize when above 0, else 22.
  double textSize() const;
  // The plate picture for the button's state in the current menu theme.
  std::shared_ptr<const hudart::Image> plateImage() const;

  // What is on the draw stack, for the scenes and tests that look.
  bool Drawn() const;
  bool Hovered() const;
  std::shared_ptr<grevel::render::Sprite> PlateSprite() const;
  std::shared_ptr<grevel::render::Text> LabelText() const;
  std::shared_ptr<grevel::render::Text> HintText() const;
  std::vector<grevel::render::RenderablePtr> DrawnRenderables() const;

 private:
  friend std::shared_ptr<Button> DrawButton(grevel::scene::Context* ctx, std::shared_ptr<Button> b);
  friend std::vector<grevel::event::Binding> BindClicks(grevel::scene::Context& ctx,
                                                        std::vector<std::shared_ptr<Button>> buttons);
  // Takes the button's lock (its list's, once bound).
  WidgetLock::Held lock() const { return mu_.Lock(); }
  void setHoverLocked(bool h);
  void undrawLocked();
  void drawLocked();

  WidgetLock mu_;
  std::shared_ptr<grevel::render::Sprite> plate_;
  std::shared_ptr<grevel::render::Text> label_;
  std::shared_ptr<grevel::render::Text> hint_;
  bool hover_ = false;
  std::vector<grevel::render::RenderablePtr> drawn_;
};

// Paints and draws b on the main draw stack and returns it. ctx is not otherwise used. An
// earlier drawing is not withdrawn: Undraw first to redraw.
std::shared_ptr<Button> DrawButton(grevel::scene::Context* ctx, std::shared_ptr<Button> b);

// Binds, for caller 0 on ctx's event handler, a press handler (a left click runs the OnClick of
// the first drawn button under the pointer that has one) and a frame handler (every listed
// button's hover follows the pointer). The list is kept; its buttons may be drawn, undrawn and
// redrawn afterwards, and share one lock from now on. OnClick runs outside that lock. Returns
// the two bindings.
std::vector<grevel::event::Binding> BindClicks(grevel::scene::Context& ctx,
                                               std::vector<std::shared_ptr<Button>> buttons);

// s drawn with the HUD text (shadow included) on a transparent image of (width + 3) ×
// (ascent + descent + 3) pixels, baseline origin at (1, ascent + 1).
hudart::Image TextImage(std::string_view s, hudart::Weight w, hudart::RGBA c, double size);

}  // namespace corv::ui
