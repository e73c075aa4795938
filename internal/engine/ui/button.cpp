/*
 * Draws a labelled push button as a plate sprite with text over it, and feeds it clicks and hover
 * from the engine's events. Drawing fills a list of renderables that undrawing empties again, and
 * a null plate marks a button that is not on screen, which both event handlers ignore. Methods
 * ending in Locked expect the caller to hold the button's lock. BindClicks moves its buttons onto
 * one shared mutex, so a handler locks once for the whole list. The theme has a separate mutex,
 * taken while a button's lock may already be held.
 */
#include "internal/engine/ui/button.h"

#include <algorithm>

#include "base/lasting.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/hudart/plate.h"

namespace corv::ui {

namespace gr = grevel::render;

namespace {

std::mutex menuThemeMu;
// The reference is to shared state, so callers hold menuThemeMu for as long as they use it.
hudart::Theme& menuTheme() {
  static auto& t = base::Lasting<hudart::Theme>(hudart::ThemeFor(unit::Race::Vavuzoviv));
  return t;
}

gr::Color colorOf(hudart::RGBA c) { return gr::Color{c.R, c.G, c.B, c.A}; }

// The rounded width of s in f: (26.6 width + 32) >> 6.
int64_t roundedWidth(gr::Font& f, std::string_view s) { return (int64_t{f.MeasureString(s)} + 32) >> 6; }

}  // namespace

// Buttons already on screen are not repainted: a plate takes the new theme at its next hover
// change, the text colours when the button is drawn again.
void SetTheme(unit::Race r) {
  hudart::Theme t = hudart::ThemeFor(r);
  std::scoped_lock lock(menuThemeMu);
  menuTheme() = t;
}

hudart::Theme Theme() {
  std::scoped_lock lock(menuThemeMu);
  return menuTheme();
}

Button::Button() = default;

double Button::textSize() const { return TextSize > 0 ? TextSize : 22; }

std::shared_ptr<const hudart::Image> Button::plateImage() const {
  hudart::CellState state = hudart::CellNormal;
  // Active wins over hover, so an active button looks the same under the pointer, while a primary
  // one gives up its active look for the hover look.
  if (Active) {
    state = hudart::CellActive;
  } else if (hover_) {
    state = hudart::CellHover;
  } else if (Primary) {
    state = hudart::CellActive;
  }
  return hudart::Plate(static_cast<int>(W), static_cast<int>(H), state, Theme());
}

bool Button::Contains(double x, double y) const { return X <= x && x <= X + W && Y <= y && y <= Y + H; }

void Button::SetLabel(std::string s) {
  auto l = lock();
  Label = std::move(s);
  // Before drawing, storing the string is enough, since drawLocked reads it.
  if (plate_ == nullptr || label_ == nullptr) return;
  const double size = textSize();
  // This font only measures, so its colour does not matter.
  auto f = Font(true, gr::Color{255, 255, 255, 255}, size);
  if (f == nullptr) return;
  int64_t tw = roundedWidth(*f, Label);
  // Same formula as in drawLocked, so a new label stays on the same line: with H 50 and size 22 it
  // sits 10.7 below Y.
  label_->SetPos(X + (W - static_cast<double>(tw)) / 2, Y + (H + 0.7 * size) / 2 - size);
  label_->SetString(Label);
}

void Button::setHoverLocked(bool h) {
  if (h == hover_) return;
  hover_ = h;
  if (plate_ != nullptr) plate_->SetRGBA(plateImage());
}

void Button::SetHover(bool h) {
  auto l = lock();
  setHoverLocked(h);
}

void Button::undrawLocked() {
  for (const auto& r : drawn_) r->Undraw();
  drawn_.clear();
  plate_ = nullptr;
  label_ = nullptr;
  hint_ = nullptr;
}

void Button::Undraw() {
  auto l = lock();
  undrawLocked();
}

void Button::drawLocked() {
  const hudart::Theme t = Theme();
  plate_ = gr::NewSprite(X, Y, plateImage());
  (void)gr::Draw(plate_, {2, 10});

  const double s = textSize();
  const hudart::RGBA colour = Active || Primary ? t.Value : t.Text;
  auto f = Font(true, colorOf(colour), s);
  // Listed before the font check, so a plate without words can still be undrawn.
  drawn_ = {plate_};
  if (f == nullptr) return;  // not even the engine's default font: a plate without words
  const double tw = static_cast<double>(roundedWidth(*f, Label));
  const double lx = X + (W - tw) / 2;
  label_ = f->NewText(Label, lx, Y + (H + 0.7 * s) / 2 - s);
  (void)gr::Draw(label_, {2, 12});
  drawn_ = {plate_, label_};

  if (!Hint.empty()) {
    // A label size of 22 gives a hint of 15; a size of 12 would give 8.2 and is raised to 10.
    const double hs = std::max(10.0, 15 * s / 22);
    auto hf = Font(true, colorOf(t.Muted), hs);
    if (hf == nullptr) return;
    const double hw = static_cast<double>(roundedWidth(*hf, Hint));
    const double inset = hudart::PlateWell(static_cast<int>(W), static_cast<int>(H));
    const double hx = X + W - inset - 0.5 * s - hw;
    // Only a hint that clears the label by half the label size is shown.
    if (hx > lx + tw + 0.5 * s) {
      hint_ = hf->NewText(Hint, hx, Y + (H - hs) / 2 - 0.15 * hs);
      (void)gr::Draw(hint_, {2, 12});
      drawn_.push_back(hint_);
    }
  }
}

std::shared_ptr<Button> DrawButton(grevel::scene::Context*, std::shared_ptr<Button> b) {
  if (b == nullptr) return b;
  auto l = b->lock();
  b->drawLocked();
  return b;
}

bool Button::Drawn() const {
  auto l = lock();
  return plate_ != nullptr;
}
bool Button::Hovered() const {
  auto l = lock();
  return hover_;
}
std::shared_ptr<gr::Sprite> Button::PlateSprite() const {
  auto l = lock();
  return plate_;
}
std::shared_ptr<gr::Text> Button::LabelText() const {
  auto l = lock();
  return label_;
}
std::shared_ptr<gr::Text> Button::HintText() const {
  auto l = lock();
  return hint_;
}
std::vector<gr::RenderablePtr> Button::DrawnRenderables() const {
  auto l = lock();
  return drawn_;
}

std::vector<grevel::event::Binding> BindClicks(grevel::scene::Context& ctx,
                                               std::vector<std::shared_ptr<Button>> buttons) {
  std::erase(buttons, nullptr);
  auto mu = std::make_shared<std::mutex>();
  for (const auto& b : buttons) b->mu_.MoveTo(mu);
  auto list = std::make_shared<const std::vector<std::shared_ptr<Button>>>(std::move(buttons));
  std::vector<grevel::event::Binding> out;
  if (ctx.Handler == nullptr) return out;

  out.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(
      *ctx.Handler, grevel::mouse::Press, [list, mu](grevel::mouse::EventPtr e) {
        if (e == nullptr || e->Button != grevel::mouse::ButtonLeft) return grevel::event::ResponseKeep;
        std::function<void()> run;
        {
          std::scoped_lock lock(*mu);
          // Where buttons overlap, the first in the list that has an OnClick gets the click.
          for (const auto& b : *list) {
            if (b->plate_ != nullptr && b->Contains(e->X(), e->Y()) && b->OnClick) {
              run = b->OnClick;
              break;
            }
          }
        }
        // Runs after the lock is released, because a callback that calls SetLabel or Undraw on one
        // of these buttons takes that lock itself.
        if (run) run();
        return grevel::event::ResponseKeep;
      }));
  out.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
      *ctx.Handler, grevel::event::Enter, [list, mu](grevel::event::EnterPayload) {
        // Asking for the latest pointer position lets hover follow a button that appears or goes
        // away under a resting mouse.
        const grevel::mouse::Event m = grevel::mouse::LatestEvent();
        std::scoped_lock lock(*mu);
        for (const auto& b : *list) b->setHoverLocked(b->plate_ != nullptr && b->Contains(m.X(), m.Y()));
        return grevel::event::ResponseKeep;
      }));
  return out;
}

}  // namespace corv::ui
