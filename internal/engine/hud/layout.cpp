/*
 * Derives the HUD geometry from window size and interface scale and answers hit tests on it.
 * computeHUDLayoutAt works in dependency order: scale, base sizes, console height, side pods, the
 * selection pod between them, then tab, buttons and feed, with later steps reading the rounded
 * results of earlier ones. Pods are kept in console or tab coordinates, so consumes shifts them by
 * consoleY or tabX before testing a screen point. The control-group strip is not stored but worked
 * out from sel on demand.
 */
#include "internal/engine/hud/layout.h"

#include <algorithm>
#include <cmath>

namespace corv::hud {

namespace {

// No window is this large; the cap keeps every edge sum (W + 80 and the like) inside an int.
constexpr int kMaxSide = 1 << 24;

// Orders the corners, because edges computed for a very narrow window can cross; holds would never
// match a rectangle left that way.
Rect norm(int x0, int y0, int x1, int y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return hudart::MakeRect(x0, y0, x1, y1);
}

Rect shifted(const Rect& r, int dx, int dy) {
  return hudart::MakeRect(r.Min.X + dx, r.Min.Y + dy, r.Max.X + dx, r.Max.Y + dy);
}

}  // namespace

int roundPx(double v) { return hudart::toI32(std::round(v)); }

int hudLayout::px(double k) const { return roundPx(k * s); }

// At s = 0.55 a size of 14 gives max(7.7, 11.5) = 11.5, and a size of 10 gives max(5.5, 10) = 10.
double hudLayout::font(double size) const { return std::max(size * s, std::min(size, 11.5)); }

Rect hudLayout::groupRect(int i) const {
  int o = px(4);
  if (o < 3) o = 2;
  const int selW = sel.Max.X - sel.Min.X;
  // Ten tiles and nine gaps must fit the selection's width, with px(60) as the upper limit.
  const int w = std::min((selW - 9 * o) / 10, px(60));
  // The remainder lies in -9 to 9, so adding 10 keeps the sum positive; adding 9 steps back by
  // one: 1 gives 0, 0 gives 9.
  const int slot = ((i % 10) + 10 + 9) % 10;  // strip order 1 … 9, then 0
  const int left = sel.Min.X + (selW - 9 * o - 10 * w) / 2 + slot * (o + w);
  const int top = sel.Min.Y - px(43);
  return norm(left, top, left + w, top + px(30));
}

bool hudLayout::consumes(double x, double y) const {
  const Rect first = groupRect(1);
  const Rect last = groupRect(0);
  // One rectangle from group 1 to group 0, so the gaps between the tiles take the click as well.
  if (holds(norm(first.Min.X, first.Min.Y, last.Max.X, last.Max.Y), x, y)) return true;
  for (const Rect& p : pods) {
    if (holds(shifted(p, 0, consoleY), x, y)) return true;
  }
  for (const Rect& p : tabPods) {
    if (holds(shifted(p, tabX, 0), x, y)) return true;
  }
  if (holds(hudart::MakeRect(idleX, idleY, idleX + idleSize, idleY + idleSize), x, y)) return true;
  return holds(menuBtn, x, y) || holds(helpBtn, x, y);
}

std::pair<int, bool> hudLayout::slotAt(double x, double y) const {
  for (int i = 0; i < 15; ++i) {
    const int left = cardX + (i % 5) * (cell + gap);
    const int top = cardY + (i / 5) * (cell + gap);
    if (holds(hudart::MakeRect(left, top, left + cell, top + cell), x, y)) return {i, true};
  }
  return {0, false};
}

hudLayout computeHUDLayoutAt(int w, int h, double uiScale) {
  hudLayout l;
  // Each side falls back on its own: 0 × 600 is laid out as 1920 × 600.
  const int W = w < 1 ? 1920 : std::min(w, kMaxSide);
  const int H = h < 1 ? 1080 : std::min(h, kMaxSide);
  l.screenW = W;
  l.screenH = H;

  // Window size and scale.
  const double fit = std::min(static_cast<double>(W) / 1920, static_cast<double>(H) / 1080);
  const double u = uiScale > 0 ? uiScale : 1;  // a NaN scale fails the test and counts as 1
  // The user's scale can enlarge the HUD to at most 1.3 times the window fit; the bounds 0.55 and
  // 2.6 come last and win. For 800×600 the fit is 0.417, so the result is 0.55.
  l.s = std::max(0.55, std::min(2.6, std::min(u * fit, 1.3 * fit)));
  auto r = [&](double k) { return roundPx(k * l.s); };

  // Base sizes.
  const int bezel = r(13);
  l.minimapSize = r(208);
  l.cell = r(64);
  l.gap = std::max(2, r(5));
  const int pad = r(5);
  l.margin = r(34);
  // Summed from the rounded cell and gap so that the slots fill the card exactly: at s = 0.695
  // this is 5 · 44 + 4 · 3 = 232, while r(340) would be 236.
  const int cardW = 5 * l.cell + 4 * l.gap;
  const int cardH = 3 * l.cell + 2 * l.gap;

  // Console height.
  const int podH = std::max(l.minimapSize, cardH + 2 * pad) + 2 * bezel;
  l.consoleH = podH + l.margin;
  l.consoleY = H - l.consoleH;

  // Left pod and minimap.
  const int leftRight = 2 * bezel + l.minimapSize;
  // The 80 is in plain pixels, not scaled; it puts the pod's left and bottom edges outside the
  // window.
  const Rect leftPod = norm(-80, l.margin, leftRight, l.consoleH + 80);
  const Rect minimapScreen =
      norm(bezel, l.margin + bezel, bezel + l.minimapSize, l.margin + bezel + l.minimapSize);
  l.minimapX = bezel;
  l.minimapY = l.consoleY + l.margin + bezel;

  // Command card.
  const int cardLeft = W - cardW - 2 * pad - 2 * bezel;
  const Rect cardPod = norm(cardLeft, l.margin, W + 80, l.consoleH + 80);
  const Rect cardScreen =
      norm(cardLeft + bezel, l.margin + bezel, W - bezel, l.margin + bezel + cardH + 2 * pad);
  l.cardScreen = shifted(cardScreen, 0, l.consoleY);
  l.cardX = cardLeft + bezel + pad;
  l.cardY = l.consoleY + l.margin + bezel + pad;

  // Selection pod, centred between the side pods and overlapping each.
  const int leftLimit = leftRight - r(28);
  // At 1920×1080: leftLimit = 234 - 28 = 206, room = 1544 + 28 - 206 = 1366, podW = 880, podLeft =
  // 206 + 243 = 449. In a very narrow window room is negative, podRight falls left of podLeft, and
  // norm swaps them.
  const int room = (cardLeft + r(28)) - leftLimit;
  const int podW = std::min(r(880), room);
  const int podLeft = leftLimit + (room - podW) / 2;
  const int podRight = podLeft + podW;
  const int podTop = l.margin + r(48);
  const Rect selPod = norm(podLeft, podTop, podRight, l.consoleH + 80);
  const Rect selScreen =
      norm(podLeft + bezel + r(10), podTop + bezel, podRight - bezel - r(10), l.consoleH - bezel);
  l.sel = shifted(selScreen, 0, l.consoleY);

  // Base strip.
  const Rect strip = norm(-80, l.consoleH - r(40), W + 80, l.consoleH + 80);

  l.pods = {leftPod, selPod, cardPod, strip};
  l.screens = {minimapScreen, selScreen, cardScreen};

  // Resource tab.
  l.tabH = r(46);
  l.tabW = r(18) + r(700);
  l.tabX = W - l.tabW;
  l.tabPods = {norm(r(18), -80, l.tabW + 80, l.tabH)};
  const Rect tabScreen = norm(r(18) + bezel, r(7), l.tabW - bezel, l.tabH - r(8));
  l.tabScreens = {tabScreen};
  l.res = shifted(tabScreen, l.tabX, 0);

  // Top buttons.
  const int btnTop = r(4);
  const int btnBottom = btnTop + r(38);
  // The buttons are placed from right to left. The tab pod starts r(18) inside the tab image, so
  // the help button ends r(8) short of the pod, not of the image: 1202 + 18 - 8 = 1212.
  const int helpRight = l.tabX + r(18) - r(8);
  l.helpBtn = norm(helpRight - r(46), btnTop, helpRight, btnBottom);
  const int menuRight = l.helpBtn.Min.X - r(6);
  l.menuBtn = norm(menuRight - r(96), btnTop, menuRight, btnBottom);

  // Idle-worker button, above the minimap inside the left pod.
  l.idleSize = r(50);
  l.idleX = leftRight - l.idleSize - r(4);
  // At 1920×1080 this is 803, above the pod's top edge at 842, so consumes has to test the button
  // separately.
  l.idleY = l.consoleY + l.margin + bezel - l.idleSize - r(2);

  // Feed, round(8 s) above the control-group strip.
  l.line = r(28);
  l.notifyX = l.sel.Min.X;
  // The 43 repeats the strip's offset in groupRect; change both together or the feed and the strip
  // drift apart.
  l.notifyY = l.sel.Min.Y - r(43) - r(8);
  return l;
}

}  // namespace corv::hud
