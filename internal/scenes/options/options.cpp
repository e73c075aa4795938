/*
 * Turns key, mouse and frame events into focus moves and settings changes. start() builds a run,
 * shows its panel and binds the handlers. Each handler takes mu_ once and then calls the Locked
 * methods, which expect it held; taking it again would deadlock, as std::mutex is not recursive. A
 * change goes from the focused row through list::step to the global settings, then to disk, sound
 * and window. frame() reads the settings back and lays out the panel and the error line, so the
 * input handlers draw nothing themselves.
 */
#include "internal/scenes/options/options.h"

#include <cmath>

#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/button.h"
#include "internal/scenes/menu/menu.h"

namespace corv::options {

namespace gr = grevel::render;

// C++ keeps the sign in %, so n + 1 is added before the second %. With n = 9, Up on row 0 gives -1
// % 10 = -1, then 9; Down on row 9 gives 0.
void list::move(int d) { focus = ((focus + d) % (n + 1) + n + 1) % (n + 1); }

// True means that an option row took the step, not that a value differs: at a limit the caller
// still saves and clicks.
bool list::step(int d, settings::Settings& s) const {
  if (back()) return false;
  auto opts = settings::Options();
  if (focus < 0 || focus >= static_cast<int>(opts.size())) return false;
  s = opts[static_cast<size_t>(focus)].Change(s, d);
  return true;
}

// Rows keep the order of the options table with Back last, so a row index from the panel's hit
// test can be used directly as the focus.
hud::MenuView list::view(const settings::Settings& s) const {
  hud::MenuView v;
  v.Title = "Options";
  v.Subtitle = kSubtitle;
  for (const settings::Option& o : settings::Options()) {
    hud::MenuRow r;
    r.Label = o.Label;
    r.Value = o.Value(s);
    r.Help = o.Help;
    v.Rows.push_back(std::move(r));
  }
  hud::MenuRow back;
  back.Label = "Back";
  back.Key = "Esc";
  back.Help = "Back to the main menu.";
  v.Rows.push_back(std::move(back));
  v.Focus = focus;
  v.Footer = kFooter;
  return v;
}

// Each save replaces the message, and a success empties it. The sprite is left alone here; the
// next frame brings it into line.
void run::saveLocked() {
  auto r = settings::Save();
  saveError_ = r.ok() ? "" : "Could not save settings: " + r.error().Message();
}

// Leaving saves even when nothing was changed, and a failed save does not keep the player here.
void run::backLocked() {
  saveLocked();
  if (ctx_->Window != nullptr) ctx_->Window->NextScene();
}

// Works on a copy of the settings. On the Back row step() refuses, so nothing is stored, saved or
// played.
void run::changeLocked(int d) {
  settings::Settings s = settings::Get();
  if (!list_.step(d, s)) return;
  // Must come before the save and the volume update: neither is handed s, so they depend on the
  // stored settings.
  settings::Set(s);
  // A failed save keeps the change for this run; the line under the panel says it was not kept.
  saveLocked();
  audio::UpdateVolume();
  if (ctx_->Window != nullptr) (void)ctx_->Window->SetFullScreen(s.Fullscreen);
  audio::PlaySFX(audio::SFXClick);
}

void run::activateLocked() {
  if (list_.back()) {
    backLocked();
  } else {
    changeLocked(+1);
  }
}

void run::key(uint32_t code) {
  std::scoped_lock l(mu_);
  // start() binds these same codes one by one, so a new key has to be added in both places.
  switch (code) {
    case 82:
      list_.move(-1);
      break;
    case 81:
      list_.move(+1);
      break;
    case 80:
      changeLocked(-1);
      break;
    case 79:
      changeLocked(+1);
      break;
    case 40:
    case 44:
      activateLocked();
      break;
    case 41:
      backLocked();
      break;
    default:
      break;
  }
}

void run::press(double x, double y, int button) {
  if (button != grevel::mouse::ButtonLeft) return;
  std::scoped_lock l(mu_);
  auto hit = menu_->HitTest(static_cast<int>(x), static_cast<int>(y));
  if (!hit.ok) return;
  // The focus moves first because the calls below act on the focused row. A non-zero arrow is
  // itself the step, negative for left and positive for right.
  list_.focus = hit.row;
  if (hit.arrow != 0) {
    changeLocked(hit.arrow);
  } else {
    activateLocked();
  }
}

void run::motion(double x, double y) {
  std::scoped_lock l(mu_);
  auto hit = menu_->HitTest(static_cast<int>(x), static_cast<int>(y));
  if (hit.ok) list_.focus = hit.row;
}

void run::placeErrorLocked(int w, int h, double scale, const hud::MenuView& v) {
  if (saveError_.empty()) {
    if (errorSprite_ != nullptr) errorSprite_->Undraw();
    errorSprite_ = nullptr;
    shownError_.clear();
    return;
  }
  hud::menuGeom g = hud::menuGeomFor(w, h, scale, v);
  // The text scales with the panel but stays at least 12: a factor of 1 gives 18, and 0.5 gives 9,
  // raised to 12.
  int size = static_cast<int>(std::max(12.0, std::round(18 * g.k)));
  auto theme = menu_->theme();
  // This runs on every frame, so the text image is made again only when the message, the panel's
  // place or the size differs from what is shown.
  if (errorSprite_ != nullptr && shownError_ == saveError_ && shownX_ == g.box.Min.X &&
      shownY_ == g.box.Max.Y && shownSize_ == size) {
    return;
  }
  auto img =
      std::make_shared<const gr::Image>(ui::TextImage(saveError_, hudart::WeightBold, theme.Warn, size));
  // Centred under the panel's box; the panel covers the window at layer 50, so the line sits above it.
  int cx = (g.box.Min.X + g.box.Max.X) / 2;
  double x = std::max(0, cx - img->width / 2);
  double y = g.box.Max.Y + std::round(10 * g.k);
  if (y + img->height > h) y = std::max(0.0, static_cast<double>(h - img->height));
  // The old sprite must leave the draw stack before the pointer is replaced, or it would stay on
  // screen with nothing left to remove it.
  if (errorSprite_ != nullptr) errorSprite_->Undraw();
  errorSprite_ = gr::NewSprite(x, y, img);
  if (ctx_->DrawStack != nullptr) (void)ctx_->DrawStack->Draw(errorSprite_, {2, 51});
  shownError_ = saveError_;
  shownX_ = g.box.Min.X;
  shownY_ = g.box.Max.Y;
  shownSize_ = size;
}

void run::frame() {
  std::scoped_lock l(mu_);
  // Without a window the layout falls back to this size.
  int64_t w = 1920, h = 1080;
  if (ctx_->Window != nullptr) {
    auto b = ctx_->Window->Bounds();
    w = b.X();
    h = b.Y();
  }
  settings::Settings s = settings::Get();
  hud::MenuView v = list_.view(s);
  menu_->Update(static_cast<int>(w), static_cast<int>(h), s.UIScaleFactor(), v);
  if (w > 0 && h > 0) placeErrorLocked(static_cast<int>(w), static_cast<int>(h), s.UIScaleFactor(), v);
}

int run::focus() const {
  std::scoped_lock l(mu_);
  return list_.focus;
}

std::string run::saveError() const {
  std::scoped_lock l(mu_);
  return saveError_;
}

void run::waitBound() const {
  for (const auto& b : bindings_) b.Bound.Wait();
}

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx) {
  auto r = std::make_shared<run>();
  r->ctx_ = ctx;
  r->menu_ = std::make_unique<hud::GameMenu>(
      unit::Race::Vavuzoviv, ctx->DrawStack != nullptr ? ctx->DrawStack : gr::MainDrawStack());
  r->menu_->Show();
  if (ctx->Handler != nullptr) {
    auto& h = *ctx->Handler;
    for (uint32_t code : {82u, 81u, 80u, 79u, 40u, 44u, 41u}) {
      // The handlers hold a shared_ptr to the run, so it stays alive while they are bound, even
      // though SceneDef drops the returned pointer.
      r->bindings_.push_back(grevel::event::GlobalBind<grevel::key::Event>(
          h, grevel::key::Down(code), [r, code](grevel::key::Event) {
            r->key(code);
            return grevel::event::ResponseKeep;
          }));
    }
    r->bindings_.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(
        h, grevel::mouse::Press, [r](grevel::mouse::EventPtr e) {
          if (e != nullptr) r->press(e->X(), e->Y(), e->Button);
          return grevel::event::ResponseKeep;
        }));
    r->bindings_.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(
        h, grevel::mouse::Drag, [r](grevel::mouse::EventPtr e) {
          if (e != nullptr) r->motion(e->X(), e->Y());
          return grevel::event::ResponseKeep;
        }));
    r->bindings_.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
        h, grevel::event::Enter, [r](grevel::event::EnterPayload) {
          r->frame();
          return grevel::event::ResponseKeep;
        }));
  }
  // Waits until the bindings are in place, so an event sent after start() returns finds its
  // handler.
  r->waitBound();
  menu::DrawBackground();
  return r;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  s.End = grevel::scene::GoTo("menu");
  return s;
}

}  // namespace corv::options
