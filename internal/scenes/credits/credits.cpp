/*
 * Shows the credits and licence texts as a scrolling list. The text is split into lines once; a
 * fixed column of sprites then shows a window of them, and scrolling swaps the sprites' images
 * instead of moving them. Input handlers share the run that holds this state, and its mutex covers
 * the scroll position together with the repaint. Starting the scene builds the sprites, binds the
 * input, waits for the bindings and then draws.
 */
#include "internal/scenes/credits/credits.h"

#include <algorithm>

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/button.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/menu/menu.h"

namespace corv::credits {

namespace gr = grevel::render;
using menu::px;

// Trailing newlines of the credits are dropped and one is put back, so the licences start on the
// very next line however the credits end. Blank lines elsewhere are kept as empty entries, and a
// final newline in the licences gives one last empty line.
std::vector<line> pageOf(std::string_view credits, std::string_view licences) {
  while (!credits.empty() && credits.back() == '\n') credits.remove_suffix(1);
  std::string all(credits);
  all += '\n';
  all += licences;
  std::vector<line> out;
  size_t from = 0;
  for (;;) {
    size_t nl = all.find('\n', from);
    std::string_view piece =
        std::string_view(all).substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    line l;
    if (piece.starts_with("# ")) {
      l = {std::string(piece.substr(2)), true};
    } else if (piece.size() >= 5 && piece.starts_with("==== ") && piece.ends_with(" ====")) {
      std::string_view t = piece.substr(5);
      // The two marks may share their space: "==== ====" passes both tests above, but after the
      // first five characters only "====" is left, so the ending has to be tested again before it
      // is cut.
      if (t.ends_with(" ====")) t.remove_suffix(5);
      l = {std::string(t), true};
    } else {
      // A tab becomes four spaces wherever it stands; it is not aligned to a column. Headings skip
      // this step.
      std::string t;
      for (char c : piece) {
        if (c == '\t') {
          t += "    ";
        } else {
          t += c;
        }
      }
      l = {std::move(t), false};
    }
    out.push_back(std::move(l));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

std::vector<line> page() { return pageOf(creditsText, licenceText); }

// The space between the list's top and the footer, divided by the row height. With px giving 150,
// 90 and 28, a height of 1080 leaves 840, or 30 rows. The inner max prevents a division by zero at
// tiny scales, and the outer one keeps at least one row.
int rowsFor(int64_t h, double s) {
  int64_t n = (h - px(150, s) - px(90, s)) / std::max<int64_t>(1, px(28, s));
  return static_cast<int>(std::max<int64_t>(1, n));
}

// Clamps to 0 first and then to the last full page: with 100 lines, 30 rows and top 65, a step of
// 30 stops at 70. A list shorter than the page stays at 0. False means nothing moved, which spares
// the caller a repaint.
bool pager::scroll(int d) {
  int nt = std::min(std::max(0, total - rows), std::max(0, top + d));
  if (nt == top) return false;
  top = nt;
  return true;
}

run::run(std::vector<line> lines, int rows, double s, hudart::Theme theme)
    : lines_(std::move(lines)), s_(s), theme_(theme) {
  pager_ = {0, static_cast<int>(lines_.size()), rows};
  blank_ = std::make_shared<const gr::Image>(1, 1);
  for (int r = 0; r < rows; r++) {
    sprites_.push_back(gr::NewSprite(static_cast<double>(px(130, s)),
                                     static_cast<double>(px(150, s) + r * px(28, s)), blank_));
  }
  // The sprites must exist before this first paint, and paintLocked expects its caller to hold
  // mu_.
  std::scoped_lock l(mu_);
  paintLocked();
}

void run::paintLocked() {
  for (int r = 0; r < static_cast<int>(sprites_.size()); r++) {
    size_t i = static_cast<size_t>(pager_.top + r);
    if (i >= lines_.size() || lines_[i].text.empty()) {
      // Rows past the end and empty lines share one blank image, so text from the previous
      // position does not stay on screen.
      sprites_[static_cast<size_t>(r)]->SetRGBA(blank_);
      continue;
    }
    const line& ln = lines_[i];
    auto img =
        ln.heading
            ? ui::TextImage(ln.text, hudart::WeightBold, theme_.Accent, static_cast<double>(px(22, s_)))
            : ui::TextImage(ln.text, hudart::WeightMedium, theme_.Text, static_cast<double>(px(18, s_)));
    sprites_[static_cast<size_t>(r)]->SetRGBA(std::make_shared<const gr::Image>(std::move(img)));
  }
  paints_++;
}

void run::scroll(int d) {
  std::scoped_lock l(mu_);
  // Moving and painting happen under one lock, so two handlers cannot leave the images out of step
  // with the position.
  if (pager_.scroll(d)) paintLocked();
}

pager run::view() const {
  std::scoped_lock l(mu_);
  return pager_;
}

int run::paints() const {
  std::scoped_lock l(mu_);
  return paints_;
}

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx) {
  hudart::Theme theme = ui::Theme();
  int64_t W = 1920, H = 1080;
  if (ctx->Window != nullptr) {
    auto b = ctx->Window->Bounds();
    // A window that reports a side below 1 is ignored and the 1920 by 1080 default stays, so the
    // scale is not worked out from an empty size.
    if (b.X() >= 1 && b.Y() >= 1) W = b.X(), H = b.Y();
  }
  double s = menu::scaleFor(W, H);
  // Everything is made first and shown only once the handlers are bound, so the list on screen
  // always answers its keys.
  std::vector<gr::RenderablePtr> pending;
  auto draw = [&](gr::RenderablePtr rp) { pending.push_back(std::move(rp)); };
  std::vector<grevel::event::Binding> bound;
  auto show = [&] {
    for (const auto& b : bound) b.Bound.Wait();
    menu::DrawBackground();
    for (auto& rp : pending) (void)ctx->DrawStack->Draw(std::move(rp), {2, 10});
  };
  auto text = [&](std::string_view t, hudart::Weight w, hudart::RGBA c, double size) {
    return std::make_shared<const gr::Image>(ui::TextImage(t, w, c, size));
  };
  draw(gr::NewSprite(static_cast<double>(px(130, s) - px(4, s)), static_cast<double>(px(60, s)),
                     text("Credits", hudart::WeightBold, theme.Value, static_cast<double>(px(56, s)))));
  std::string footer = std::string("Version ") + handover::BuildVersion +
                       "     \u2191 \u2193  wheel  PgUp PgDn  scroll     Esc  back";
  draw(gr::NewSprite(static_cast<double>(px(130, s)), static_cast<double>(H - px(56, s)),
                     text(footer, hudart::WeightMedium, theme.Muted, static_cast<double>(px(18, s)))));

  auto r = std::make_shared<run>(page(), rowsFor(H, s), s, theme);
  for (const auto& sp : r->sprites()) draw(sp);

  // Without a handler there is nothing to bind or wait for, so the list is shown as a still page.
  if (ctx->Handler == nullptr) {
    show();
    return r;
  }
  auto& h = *ctx->Handler;
  int rows = r->view().rows, total = r->view().total;
  // Steps are a line, a page or the whole list. Moving by total needs no exact distance, because
  // the pager clamps it to the first or last page.
  const std::pair<uint32_t, int> keys[] = {{82, -1},   {81, 1},      {75, -rows}, {78, rows},
                                           {44, rows}, {74, -total}, {77, total}};
  for (auto [code, d] : keys) {
    // Each handler captures r by value, so the bindings keep the run alive after start returns;
    // SceneDef drops the returned pointer and depends on that.
    bound.push_back(grevel::event::GlobalBind<grevel::key::Event>(h, grevel::key::Down(code),
                                                                  [r, d = d](grevel::key::Event) {
                                                                    r->scroll(d);
                                                                    return grevel::event::ResponseKeep;
                                                                  }));
  }
  bound.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(h, grevel::mouse::ScrollUp,
                                                                     [r](grevel::mouse::EventPtr) {
                                                                       r->scroll(-3);
                                                                       return grevel::event::ResponseKeep;
                                                                     }));
  bound.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(h, grevel::mouse::ScrollDown,
                                                                     [r](grevel::mouse::EventPtr) {
                                                                       r->scroll(3);
                                                                       return grevel::event::ResponseKeep;
                                                                     }));
  grevel::window::Window* w = ctx->Window;
  // Leaving goes through NextScene, after which the scene's End leads to the menu. With no window
  // the click still sounds but the scene stays.
  auto back = [w] {
    audio::PlaySFX(audio::SFXClick);
    if (w != nullptr) w->NextScene();
  };
  bound.push_back(
      grevel::event::GlobalBind<grevel::key::Event>(h, grevel::key::Down(41), [back](grevel::key::Event) {
        back();
        return grevel::event::ResponseKeep;
      }));
  bound.push_back(grevel::event::GlobalBind<grevel::mouse::EventPtr>(
      h, grevel::mouse::Press, [back](grevel::mouse::EventPtr e) {
        if (e != nullptr && e->Button == grevel::mouse::ButtonRight) back();
        return grevel::event::ResponseKeep;
      }));
  show();
  return r;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  s.End = grevel::scene::GoTo("menu");
  return s;
}

}  // namespace corv::credits
