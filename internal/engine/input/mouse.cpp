// The mouse handlers of the match: every left press, pointer motion, left release and right press
// goes first to the HUD, then to what is armed, and finally to the world.
#include "internal/engine/input/handler.h"

namespace corv::input {

namespace {

// A release farther than this from its press (squared world units) ends a box, not a click.
constexpr double kClickSlack2 = 100;

}  // namespace

void Handler::handleLeftPress(double x, double y) {
  assertLocked();
  if (suspended) return;
  if (hud) {
    if (auto* g = dynamic_cast<groupHit*>(hud.get())) {
      int n = 0;
      if (g->ControlGroupAt(x, y, n) && n >= 0 && n <= 9) {
        handleKey(std::to_string(n));
        return;
      }
    }
    if (auto* s = dynamic_cast<selectionHit*>(hud.get())) {
      uint64_t id = 0;
      if (s->SelectionUnitAt(x, y, id)) {
        selectPortrait(id);
        return;
      }
    }
    if (card.contains(x, y)) return;
    if (hud->IdleWorkersAt(x, y)) {
      cycleIdleWorkers(false);
      return;
    }
  }
  if (minimap) {
    double wx = 0, wy = 0;
    if (minimap->MinimapWorldAt(x, y, wx, wy)) {
      centerCameraOn(wx, wy);
      scrubbing = true;
      return;
    }
  }
  if (hud && hud->ConsumesClick(x, y)) return;
  const auto [wx, wy] = screenToWorld(x, y);
  dragStartX = currentX = wx;
  dragStartY = currentY = wy;
  dragScreenX = x;
  dragScreenY = y;
  dragging = true;
}

void Handler::handleDrag(double x, double y) {
  assertLocked();
  if (scrubbing) {
    double wx = 0, wy = 0;
    if (minimap && minimap->MinimapWorldAt(x, y, wx, wy)) centerCameraOn(wx, wy);
    return;
  }
  if (dragging) {
    dragScreenX = x;
    dragScreenY = y;
    const auto [wx, wy] = screenToWorld(x, y);
    currentX = wx;
    currentY = wy;
  }
}

void Handler::handleLeftRelease(double x, double y) {
  assertLocked();
  if (scrubbing) {
    handleDrag(x, y);
    scrubbing = false;
    return;
  }
  if (!dragging) return;
  dragging = false;
  const auto [ex, ey] = screenToWorld(x, y);
  const bool shift = shiftHeld();
  const double dx = ex - dragStartX, dy = ey - dragStartY;
  if (dx * dx + dy * dy > kClickSlack2)
    boxSelect(shift, dragStartX, dragStartY, ex, ey);
  else
    clickSelect(shift, ex, ey);
}

void Handler::handleRightPress(double x, double y) {
  assertLocked();
  (void)x;
  (void)y;
  if (suspended) return;
  if (anyPending()) {
    clearPending();
    return;
  }
}

}  // namespace corv::input
