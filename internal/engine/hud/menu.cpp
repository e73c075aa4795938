/*
 * Turns a MenuView into rectangles, a cached picture and click answers. Update runs the chain:
 * menuGeomFor computes the layout, its row and arrow rectangles are kept for HitTest, and the
 * panel gets a text key from String with paint as its painter. Painting and hit-testing share one
 * geometry, so a click lands on what the layout placed. Show has to come before Update, which does
 * nothing while the menu is closed, and HitTest finds nothing until that Update has run.
 */
#include "internal/engine/hud/menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/quote.h"
#include "internal/engine/hud/help_texts.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

// The text is the view's part of the repaint key in Update, so a field left out here could change
// without the picture following. Quoting keeps a label that contains field names or braces from
// imitating the structure.
std::string String(const MenuView& v) {
  std::string out =
      fmt::format("{{Title:{} Subtitle:{} Rows:[", base::Quote(v.Title), base::Quote(v.Subtitle));
  for (size_t i = 0; i < v.Rows.size(); ++i) {
    const MenuRow& r = v.Rows[i];
    out += fmt::format("{}{{Label:{} Value:{} Key:{} Help:{} Disabled:{} Warn:{}}}", i ? " " : "",
                       base::Quote(r.Label), base::Quote(r.Value), base::Quote(r.Key), base::Quote(r.Help),
                       r.Disabled, r.Warn);
  }
  out += fmt::format("] Focus:{} Footer:{}}}", v.Focus, base::Quote(v.Footer));
  return out;
}

menuGeom menuGeomFor(int screenW, int screenH, double scale, const MenuView& view) {
  menuGeom g;
  // The tighter side decides: 1280 × 720 at scale 1 gives k = 0.667, and S(52) is then 35 pixels.
  g.k = scale * std::min(screenW / 1920.0, screenH / 1080.0);
  const auto S = [&](double n) { return hudart::toI32(std::round(n * g.k)); };
  // The cap keeps the count within an int; the total height H is still summed in 64 bits.
  const int n = static_cast<int>(std::min<size_t>(view.Rows.size(), 1 << 20));
  int h = S(52);
  const int gap = S(10), head = S(130), foot = S(120);
  int64_t H = int64_t{n} * (h + gap) + head + foot;
  // Rows shrink when the box would leave less than S(40) of the window free. For 16 rows at 1920 ×
  // 1080, 1242 exceeds 1040, so h = 790 / 16 - 10 = 39 and H becomes 1034. Testing n > 0 keeps the
  // division from a zero count.
  if (screenH - S(40) < H && n > 0) {
    h = std::max(S(34), (screenH - S(40) - head - foot) / n - gap);
    H = head + int64_t{n} * (gap + h) + foot;
  }
  const int W = std::min(screenW - S(40), S(760));
  const int x0 = (screenW - W) / 2;
  // A box taller than the window starts at 0, so its title stays in view and the excess runs off
  // the bottom.
  const int y0 = static_cast<int>(std::max<int64_t>(0, (screenH - H) / 2));
  g.box = hudart::MakeRect(x0, y0, x0 + W, static_cast<int>(std::min<int64_t>(y0 + H, INT32_MAX)));
  const int in = S(22);
  g.inner = hudart::MakeRect(g.box.Min.X + in, g.box.Min.Y + in, g.box.Max.X - in, g.box.Max.Y - in);
  g.titleY = g.inner.Min.Y + S(52);
  g.subtitleY = g.titleY + S(32);
  g.rows.reserve(static_cast<size_t>(n));
  g.arrows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int top = g.box.Min.Y + head + i * (h + gap);
    const hudart::Rect r = hudart::MakeRect(g.inner.Min.X + S(30), top, g.inner.Max.X - S(30), top + h);
    g.rows.push_back(r);
    if (view.Rows[static_cast<size_t>(i)].Value.empty()) {
      // The empty pair keeps arrows index for index with rows, which HitTest and paint rely on.
      g.arrows.push_back({});
    } else {
      const hudart::Rect right = hudart::MakeRect(r.Max.X - h, r.Min.Y, r.Max.X, r.Max.Y);
      const hudart::Rect left =
          hudart::MakeRect(right.Min.X - S(220), r.Min.Y, right.Max.X - S(220), r.Max.Y);
      g.arrows.push_back({left, right});
    }
  }
  g.helpY = g.box.Min.Y + head + n * (h + gap) + S(30);
  g.footerY = g.inner.Max.Y - S(16);
  return g;
}

MenuRowLook menuRowLook(const MenuView& view, int i, const hudart::Theme& t) {
  // at() throws for an index outside the rows, a negative one included, since the cast makes it
  // huge.
  const MenuRow& row = view.Rows.at(static_cast<size_t>(i));
  MenuRowLook look{t.Text, hudart::CellNormal};
  if (row.Disabled) {
    look = {t.Muted, hudart::CellDisabled};
  } else if (i == view.Focus) {
    look = {t.Value, hudart::CellActive};
  }
  // Comes after the focus choice so that it replaces only the text colour: a focused warning row
  // keeps its active plate.
  if (row.Warn && !row.Disabled) look.colour = t.Warn;
  return look;
}

GameMenu::GameMenu(unit::Race race, std::shared_ptr<grevel::render::DrawStack> stack)
    : theme_(hudart::ThemeFor(race)), p_(draw::newPanel(50, std::move(stack))) {
  p_->hide();
}

void GameMenu::Show() {
  open_ = true;
  // Dropping the rectangles here means a click between Show and the next Update hits nothing.
  rows_.clear();
  arrows_.clear();
}

void GameMenu::Hide() {
  open_ = false;
  p_->hide();
  rows_.clear();
  arrows_.clear();
}

void GameMenu::Update(int screenW, int screenH, double scale, const MenuView& view) {
  if (!open_ || screenW <= 0 || screenH <= 0) return;
  const menuGeom g = menuGeomFor(screenW, screenH, scale, view);
  // Stored before the panel compares keys, so hits follow the current layout even when nothing is
  // repainted.
  rows_ = g.rows;
  arrows_ = g.arrows;
  // Two decimals make scales 1 and 1.004 share a key, so tiny scale changes cost no repaint.
  const std::string key = fmt::format("{}|{}|{}|{:.2f}", String(view), screenW, screenH, scale);
  p_->show(key, 0, 0, screenW, screenH, [&](Image& img) { paint(img, g, view); });
}

GameMenu::Hit GameMenu::HitTest(int x, int y) const {
  for (size_t i = 0; i < arrows_.size(); ++i) {
    // Arrow squares lie inside their row's rectangle, so testing rows first would hide them.
    if (holds(arrows_[i].first, x, y)) return {static_cast<int>(i), -1, true};
    if (holds(arrows_[i].second, x, y)) return {static_cast<int>(i), +1, true};
  }
  for (size_t i = 0; i < rows_.size(); ++i)
    if (holds(rows_[i], x, y)) return {static_cast<int>(i), 0, true};
  return {};
}

void GameMenu::paint(Image& img, const menuGeom& g, const MenuView& view) {
  img.Fill({1, 2, 2, 170});
  const double k = g.k;
  const auto S = [&](double n) { return hudart::toI32(std::round(n * k)); };
  // Font sizes stop shrinking at 12 pixels: 15 at k = 0.5 would be 7.5 and is drawn at 12.
  const auto face = [&](hudart::Weight w, double n) { return hudart::Face(w, std::max(n * k, 12.0)); };

  const int bw = g.box.Max.X - g.box.Min.X, bh = g.box.Max.Y - g.box.Min.Y;
  // Box size and k determine the whole frame, because the inner inset is S(22) and the theme is
  // fixed at construction. The box position is not in the key, as the frame is painted from (0, 0)
  // and placed by Blit.
  const std::string ck = fmt::format("{} {} {}", bw, bh, k);
  if (ck != chromeKey_) {
    hudart::Frame f;
    f.W = bw;
    f.H = bh;
    f.Pods = {hudart::MakeRect(0, 0, bw, bh)};
    f.Screens = {hudart::MakeRect(g.inner.Min.X - g.box.Min.X, g.inner.Min.Y - g.box.Min.Y,
                                  g.inner.Max.X - g.box.Min.X, g.inner.Max.Y - g.box.Min.Y)};
    f.Scale = k;
    f.Seed = 23;
    chrome_ = hudart::Paint(f, theme_);
    chromeKey_ = ck;
  }
  hudart::Blit(img, &chrome_, g.box.Min.X, g.box.Min.Y);

  const int cx = (g.inner.Min.X + g.inner.Max.X) / 2;
  hudart::TextCentre(img, face(hudart::WeightBold, 32), cx, g.titleY, view.Title, theme_.Value);
  if (!view.Subtitle.empty())
    hudart::TextCentre(img, face(hudart::WeightMedium, 16), cx, g.subtitleY, view.Subtitle, theme_.Muted);

  const auto bold20 = face(hudart::WeightBold, 20);
  const auto medium15 = face(hudart::WeightMedium, 15);
  for (size_t i = 0; i < g.rows.size(); ++i) {
    const MenuRow& row = view.Rows[i];
    const hudart::Rect& r = g.rows[i];
    const int w = r.Max.X - r.Min.X, h = r.Max.Y - r.Min.Y;
    const MenuRowLook look = menuRowLook(view, static_cast<int>(i), theme_);
    auto plate = hudart::PlateSeeded(w, h, look.plate, 7, theme_);
    hudart::Blit(img, plate.get(), r.Min.X, r.Min.Y);
    // Text sits S(7) below the row's middle: 33 pixels under the top of a 52-pixel row at k = 1.
    const int ty = r.Min.Y + h / 2 + S(7);
    if (!row.Value.empty()) {
      const auto& [left, right] = g.arrows[i];
      hudart::Text(img, bold20, r.Min.X + S(22), ty, row.Label, look.colour);
      hudart::TextCentre(img, bold20, (left.Min.X + left.Max.X) / 2, ty, texts::MenuLeftArrow, theme_.Accent);
      hudart::TextCentre(img, bold20, (right.Min.X + right.Max.X) / 2, ty, texts::MenuRightArrow,
                         theme_.Accent);
      hudart::TextCentre(img, bold20, (left.Max.X + right.Min.X) / 2, ty, row.Value, theme_.Value);
    } else {
      hudart::TextCentre(img, bold20, (r.Min.X + r.Max.X) / 2, ty, row.Label, look.colour);
    }
    if (!row.Key.empty()) hudart::TextRight(img, medium15, r.Max.X - S(18), ty, row.Key, theme_.Muted);
  }

  const int n = static_cast<int>(view.Rows.size());
  // Focus may hold any int, so both bounds are checked before it indexes Rows.
  if (view.Focus >= 0 && view.Focus < n && !view.Rows[static_cast<size_t>(view.Focus)].Help.empty()) {
    const int width = g.inner.Max.X - g.inner.Min.X - S(80);
    int y = g.helpY;
    for (const std::string& line :
         hudart::Wrap(medium15, view.Rows[static_cast<size_t>(view.Focus)].Help, width)) {
      hudart::TextCentre(img, medium15, cx, y, line, theme_.Text);
      // Wrapped lines run downwards from helpY, S(22) apart; the layout reserves no extra height
      // for long help.
      y += S(22);
    }
  }
  if (!view.Footer.empty()) hudart::TextCentre(img, medium15, cx, g.footerY, view.Footer, theme_.Muted);
}

}  // namespace corv::hud
