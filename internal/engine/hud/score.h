// The end-of-match score screen: a dark veil over the whole window and one framed panel in the
// middle with the result, the match time, one column per player and one row per statistic, the
// best value of each row picked out.
//
// A passive picture: no hit tests, no keys. The match scene owns one, fills a ScoreView and calls
// Show every frame while the screen is up; the panel repaints only when the view, the window size
// or the interface scale (to hundredths) changes. Logic side only, one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grevel/render/drawstack.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hud {

using Image = grevel::render::Image;

// One statistic: its name, one value per column, and whether lower is better.
struct ScoreRow {
  std::string Label;
  std::vector<int64_t> Values;
  bool Fewer = false;
};

// What the score screen shows. A column without a colour uses the theme's value colour; an empty
// footer draws none.
struct ScoreView {
  std::string Title;
  std::string Subtitle;
  std::vector<std::string> Columns;
  std::vector<hudart::RGBA> Colours;
  std::vector<ScoreRow> Rows;
  std::string Footer;
};

// Every field with its name, strings quoted: two views print alike only when they are alike.
std::string String(const ScoreView& v);

// Which values of a row are picked out: those equal to the best (the largest, or the smallest
// with Fewer); nothing for a row of fewer than two values.
std::vector<bool> ScoreBest(const ScoreRow& row);

// The panel's rectangle for a window of w × h at scale s (UI scale × the window's share of
// 1920 × 1080), centred and clipped to the window less a margin.
hudart::Rect ScorePanelRect(int w, int h, double s, const ScoreView& v);

class ScoreScreen {
 public:
  // The panel (layer 50) sits on the screen stack of stack, hidden.
  explicit ScoreScreen(unit::Race race,
                       std::shared_ptr<grevel::render::DrawStack> stack = grevel::render::MainDrawStack());

  // Opens the screen; with a positive size shows the panel over the whole window, repainting only
  // when the view, the size or the scale to two decimals changed since the last paint.
  void Show(int screenW, int screenH, double uiScale, const ScoreView& view);
  bool Open() const { return open_; }

  // For tests and the benchmark.
  const draw::panel& Panel() const { return *p_; }
  const hudart::Theme& theme() const { return theme_; }
  // Paints the whole picture into img (its size is the window's).
  void paint(Image& img, double uiScale, const ScoreView& view);

 private:
  hudart::Theme theme_;
  std::unique_ptr<draw::panel> p_;
  bool open_ = false;
  // The framed panel art and what it was painted for; kept while the size and scale stay.
  std::string chromeKey_;
  Image chrome_;
};

// The constructor as the match scene calls it.
inline std::unique_ptr<ScoreScreen> NewScoreScreen(unit::Race race) {
  return std::make_unique<ScoreScreen>(race);
}

}  // namespace corv::hud
