/*
 * Turns a ScoreView into the picture of the score screen and decides when it has to be painted.
 * Show writes the view, the window size and the scale into one key and hands it to the panel,
 * which calls paint when the key is new. ScorePanelRect sizes the framed panel, and paint places
 * the texts inside it using the same row height and column widths. The frame itself is kept apart
 * from the rest, so new numbers in the table do not cause it to be painted again.
 */
#include "internal/engine/hud/score.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/quote.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace {

// Half away from zero, guarded against values no int holds.
int rnd(double v) { return hudart::toI32(std::round(v)); }

// Each colour channel moves w of the way to 12, alpha w of the way to 255, truncated.
void stripe(Image& img, int x0, int y0, int x1, int y1) {
  // About 4.7%. A channel of 100 becomes 95.86 and is stored as 95; an alpha of 200 becomes 202.59
  // and is stored as 202.
  constexpr double w = 12.0 / 255.0;
  // Clipping must come before the row pointer is formed, as a negative x0 would place it ahead of
  // the row. A rectangle wholly outside the image leaves the loops with nothing to do.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, img.width);
  y1 = std::min(y1, img.height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = img.Row(y) + static_cast<size_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4) {
      for (int c = 0; c < 3; ++c) p[c] = hudart::toByte(p[c] * (1 - w) + 12 * w);
      p[3] = hudart::toByte(255 * w + p[3] * (1 - w));
    }
  }
}

}  // namespace

// This text is part of the repaint key in Show, so a field added to ScoreView must be added here
// too, or a change in it would leave the old picture up. Quoting keeps the borders between texts
// visible: the columns "a b", "c" and "a", "b c" print differently.
std::string String(const ScoreView& v) {
  std::string out =
      fmt::format("{{Title:{} Subtitle:{} Columns:[", base::Quote(v.Title), base::Quote(v.Subtitle));
  for (size_t i = 0; i < v.Columns.size(); ++i) {
    // Appended piece by piece: prepending the separator to the quoted temporary trips a false
    // overlap warning (-Wrestrict) in g++ 12's optimised builds.
    if (i) out += ' ';
    out += base::Quote(v.Columns[i]);
  }
  out += "] Colours:[";
  for (size_t i = 0; i < v.Colours.size(); ++i) {
    const hudart::RGBA& c = v.Colours[i];
    out += fmt::format("{}{{R:{} G:{} B:{} A:{}}}", i ? " " : "", c.R, c.G, c.B, c.A);
  }
  out += "] Rows:[";
  for (size_t i = 0; i < v.Rows.size(); ++i) {
    const ScoreRow& r = v.Rows[i];
    out += fmt::format("{}{{Label:{} Values:[{}] Fewer:{}}}", i ? " " : "", base::Quote(r.Label),
                       fmt::join(r.Values, " "), r.Fewer);
  }
  out += fmt::format("] Footer:{}}}", base::Quote(v.Footer));
  return out;
}

std::vector<bool> ScoreBest(const ScoreRow& row) {
  std::vector<bool> picked(row.Values.size(), false);
  // Also keeps the search below away from an empty row, where there would be no element to read.
  if (row.Values.size() < 2) return picked;
  int64_t best = row.Fewer ? *std::min_element(row.Values.begin(), row.Values.end())
                           : *std::max_element(row.Values.begin(), row.Values.end());
  for (size_t j = 0; j < row.Values.size(); ++j) picked[j] = row.Values[j] == best;
  return picked;
}

hudart::Rect ScorePanelRect(int W, int H, double s, const ScoreView& v) {
  const int hr = rnd(46 * s), wl = rnd(330 * s), wc = rnd(200 * s);
  // A view without columns is sized as if it had one. The sums use 64 bits because they are
  // clipped only afterwards.
  const int64_t cols = std::max<int64_t>(static_cast<int64_t>(v.Columns.size()), 1);
  const int64_t rows = static_cast<int64_t>(v.Rows.size());
  // With two columns and six rows at scale 1 the width is 330 + 2 * 200 + 120 = 850 and the height
  // 7 * 46 + 210 + 90 = 622; the extra row of height is for the column headings.
  int64_t width = wl + cols * wc + rnd(120 * s);
  width = std::min<int64_t>(width, W - rnd(40 * s));
  int64_t height = (rows + 1) * hr + rnd(210 * s) + rnd(90 * s);
  height = std::min<int64_t>(height, H - rnd(40 * s));
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  return hudart::MakeRect((W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2);
}

ScoreScreen::ScoreScreen(unit::Race race, std::shared_ptr<grevel::render::DrawStack> stack)
    : theme_(hudart::ThemeFor(race)), p_(draw::newPanel(50, std::move(stack))) {
  p_->hide();
}

void ScoreScreen::Show(int screenW, int screenH, double uiScale, const ScoreView& view) {
  // Set before the size check, so the screen counts as open even while the window has no area to
  // paint.
  open_ = true;
  if (screenW < 1 || screenH < 1) return;
  const std::string key = fmt::format("{}|{}|{}|{:.2f}", String(view), screenW, screenH, uiScale);
  // The callback holds uiScale and view by reference, so it may only run before Show returns.
  p_->show(key, 0, 0, screenW, screenH, [&](Image& img) { paint(img, uiScale, view); });
}

void ScoreScreen::paint(Image& img, double uiScale, const ScoreView& view) {
  const int W = img.width, H = img.height;
  img.Fill({1, 2, 3, 200});
  // The tighter side of the window decides: 960 × 540 at UI scale 1 gives 0.5.
  const double s = uiScale * std::min(W / 1920.0, H / 1080.0);
  // These must stay equal to the sizes in ScorePanelRect, otherwise rows and columns drift out of
  // the panel.
  const int hr = rnd(46 * s), wl = rnd(330 * s), wc = rnd(200 * s);

  const hudart::Rect panel = ScorePanelRect(W, H, s, view);
  const int pw = panel.Max.X - panel.Min.X, ph = panel.Max.Y - panel.Min.Y;
  const int inset = rnd(22 * s);
  const int L = panel.Min.X + inset, T = panel.Min.Y + inset;
  const int R = panel.Max.X - inset, B = panel.Max.Y - inset;
  const int cx = (L + R) / 2;

  // The framed panel: painted once per size and scale.
  const std::string ck = fmt::format("{} {} {}", pw, ph, s);
  if (ck != chromeKey_) {
    hudart::Frame f;
    f.W = pw;
    f.H = ph;
    f.Pods = {hudart::MakeRect(0, 0, pw, ph)};
    f.Screens = {hudart::MakeRect(inset, inset, pw - inset, ph - inset)};
    f.Scale = s;
    f.Seed = 29;
    chrome_ = hudart::Paint(f, theme_);
    chromeKey_ = ck;
  }
  hudart::Blit(img, &chrome_, panel.Min.X, panel.Min.Y);

  // Text never gets smaller than 12: at s = 0.5 a nominal 19 would be 9.5 and is raised.
  const auto size = [&](double n) { return std::max(n * s, 12.0); };
  const auto bold19 = hudart::Face(hudart::WeightBold, size(19));
  const auto medium19 = hudart::Face(hudart::WeightMedium, size(19));

  hudart::TextCentre(img, hudart::Face(hudart::WeightBold, size(48)), cx, T + rnd(72 * s), view.Title,
                     theme_.Value);
  hudart::TextCentre(img, hudart::Face(hudart::WeightMedium, size(18)), cx, T + rnd(108 * s), view.Subtitle,
                     theme_.Muted);

  const int left = L + rnd(50 * s);
  // For two columns at scale 1, left is 607, so the first column is centred on 607 + 330 + 100 =
  // 1037 and the second on 1237.
  const auto colCentre = [&](size_t i) { return left + wl + static_cast<int>(i) * wc + wc / 2; };
  for (size_t i = 0; i < view.Columns.size(); ++i) {
    const hudart::RGBA c = i < view.Colours.size() ? view.Colours[i] : theme_.Value;
    hudart::TextCentre(img, bold19, colCentre(i), T + rnd(170 * s), view.Columns[i], c);
  }

  const int y0 = T + rnd(170 * s) + rnd(14 * s);
  for (size_t i = 0; i < view.Rows.size(); ++i) {
    const ScoreRow& row = view.Rows[i];
    if (row.Values.empty()) continue;  // skipped, but it keeps its place in the stripes
    const int top = y0 + static_cast<int>(i) * hr;
    if (i % 2 == 0) stripe(img, left - rnd(12 * s), top + rnd(6 * s), R - rnd(38 * s), top + hr - rnd(4 * s));
    const int b = top + hr / 2 + rnd(12 * s);
    hudart::Text(img, medium19, left, b, row.Label, theme_.Text);
    const std::vector<bool> best = ScoreBest(row);
    // A row should not have more values than there are columns, because the panel's width counts
    // columns alone.
    for (size_t j = 0; j < row.Values.size(); ++j) {
      const std::string text = fmt::format("{}", row.Values[j]);
      if (best[j]) {
        hudart::TextCentre(img, bold19, colCentre(j), b, text, theme_.Value);
      } else {
        hudart::TextCentre(img, medium19, colCentre(j), b, text, theme_.Text);
      }
    }
  }

  if (!view.Footer.empty()) {
    hudart::TextCentre(img, hudart::Face(hudart::WeightMedium, size(16)), cx, B - rnd(20 * s), view.Footer,
                       theme_.Muted);
  }
}

}  // namespace corv::hud
