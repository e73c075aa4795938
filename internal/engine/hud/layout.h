// The in-match HUD's geometry for one window size and interface scale: the console along the
// bottom edge (left pod with the minimap, selection pod, command-card pod, base strip), the
// resource tab at the top right with the Menu and help buttons beside it, the idle-worker button,
// the control-group strip and the notification feed.
//
// Every size is a size on the 1920×1080 reference screen multiplied by one scale factor s and
// rounded half away from zero to whole pixels; integer division truncates. A hudLayout is a plain
// value: computeHUDLayoutAt is pure and the queries read nothing else, so any task may use them.
#pragma once

#include <utility>
#include <vector>

#include "internal/engine/hudart/core.h"

namespace corv::hud {

using Rect = hudart::Rect;

// Half-open rectangle test on screen pixels; a NaN is in no rectangle.
inline bool holds(const Rect& r, double x, double y) {
  return x >= r.Min.X && x < r.Max.X && y >= r.Min.Y && y < r.Max.Y;
}

// How a group of units is laid out in the selection screen: the tile side, the tiles per row,
// how many tiles are drawn (the rest are summed up in one more cell), and the padding and gap.
struct groupFit {
  int tile = 0;
  int cols = 0;
  int shown = 0;
  int pad = 0;
  int gap = 0;
  friend bool operator==(const groupFit&, const groupFit&) = default;
};

struct hudLayout {
  int screenW = 0;  // the window size the layout was made for, after the defaults
  int screenH = 0;
  double s = 1;  // the scale factor

  int consoleY = 0;  // top edge of the console image on screen
  int consoleH = 0;  // its height; it spans the full width
  // In console coordinates (x as on screen, y from the console's top edge): left pod, selection
  // pod, card pod, base strip.
  std::vector<Rect> pods;
  // In console coordinates: minimap screen, selection screen, card screen.
  std::vector<Rect> screens;
  int margin = 0;  // transparent band at the console's top above the side pods

  int minimapX = 0;
  int minimapY = 0;
  int minimapSize = 0;
  Rect sel;       // the selection screen on screen
  int cardX = 0;  // top-left corner of slot 0 on screen
  int cardY = 0;
  int cell = 0;
  int gap = 0;
  Rect cardScreen;  // the card screen on screen

  int tabX = 0;
  int tabW = 0;
  int tabH = 0;
  std::vector<Rect> tabPods;     // in tab coordinates (x from tabX, y as on screen)
  std::vector<Rect> tabScreens;  // in tab coordinates
  Rect res;                      // the tab's display on screen

  int idleX = 0;
  int idleY = 0;
  int idleSize = 0;
  Rect menuBtn;
  Rect helpBtn;
  int notifyX = 0;  // left edge and bottom edge of the feed, which grows upward
  int notifyY = 0;
  int line = 0;  // height of one feed line

  // Whether a screen point lies on HUD chrome that takes a world click: the control-group strip,
  // a console pod, the tab pod, the idle-worker button, the Menu or the help button. The
  // transparent margin band above the side pods is not chrome.
  bool consumes(double x, double y) const;
  // The command-card slot 0-14 whose cell × cell square holds the point; (0, false) in a gap or
  // off the card.
  std::pair<int, bool> slotAt(double x, double y) const;
  // The pixel size of a font of the given reference size: it scales with the HUD but never
  // shrinks below the reference size or 11.5 px, whichever is smaller.
  double font(double size) const;
  // round(k × s): a reference length in whole pixels.
  int px(double k) const;
  // The slot of control group i (0-9) in the strip above the selection screen; the strip runs
  // 1 to 9, then 0.
  Rect groupRect(int i) const;
  // The side of the selection portrait: the height of sel minus px(16).
  int portraitSide() const;
  // The resource column under the point: 0 energy, 1 biomass, 2 supply; false on the clock
  // column, off the tab's display, or on a display too narrow for three columns.
  std::pair<int, bool> resourceColumnAt(double x, double y) const;
  // The grid of unit tiles a group of n fills in sel (see groupFit).
  groupFit groupGrid(int n) const;

  friend bool operator==(const hudLayout&, const hudLayout&) = default;
};

// The layout of a w × h window (a side below 1 gives the 1920×1080 layout) at interface scale
// uiScale (0 or below counts as 1).
hudLayout computeHUDLayoutAt(int w, int h, double uiScale);

// round(v), halves away from zero, saturated into an int (NaN gives 0).
int roundPx(double v);

}  // namespace corv::hud
