#include "grevel/window.h"

namespace grevel {
namespace {

// One axis of the viewport clamp: inside the bounds with a whole screen to spare it stays;
// before the start it goes to the start; otherwise a screen before the end.
int64_t ClampAxis(int64_t p, int64_t lo, int64_t hi, int64_t screen) {
  if (lo <= p && p + screen <= hi) return p;
  if (p < lo) return lo;
  return hi - screen;
}

}  // namespace

intgeom::Point2 Window::Viewport() const {
  std::scoped_lock lock(viewMu_);
  return viewPos_;
}

void Window::SetViewport(intgeom::Point2 p) {
  intgeom::Point2 stored;
  {
    std::scoped_lock lock(viewMu_);
    if (useViewBounds_) {
      p = intgeom::Point2(ClampAxis(p.X(), viewBounds_.Min.X(), viewBounds_.Max.X(), ScreenWidth),
                          ClampAxis(p.Y(), viewBounds_.Min.Y(), viewBounds_.Max.Y(), ScreenHeight));
    }
    viewPos_ = p;
    stored = p;
  }
  event::TriggerOn(*eventHandler, ViewportUpdate, stored);
}

void Window::ShiftViewport(intgeom::Point2 delta) { SetViewport(Viewport().Add(delta)); }

void Window::SetViewportBounds(intgeom::Rect2 r) {
  // Bounds smaller than the screen would leave no valid place; they grow to a screen.
  if (r.Max.X() < ScreenWidth) r.Max[0] = ScreenWidth;
  if (r.Max.Y() < ScreenHeight) r.Max[1] = ScreenHeight;
  intgeom::Point2 cur, clamped;
  {
    std::scoped_lock lock(viewMu_);
    viewBounds_ = r;
    useViewBounds_ = true;
    cur = viewPos_;
  }
  clamped = r.Clamp(cur);
  if (clamped != cur) SetViewport(clamped);
}

void Window::RemoveViewportBounds() {
  std::scoped_lock lock(viewMu_);
  useViewBounds_ = false;
}

intgeom::Rect2 Window::ViewportBounds() const {
  std::scoped_lock lock(viewMu_);
  return viewBounds_;
}

bool Window::ViewportBoundsOn() const {
  std::scoped_lock lock(viewMu_);
  return useViewBounds_;
}

}  // namespace grevel
