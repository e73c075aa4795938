/*
 * Moves the viewport by whole pixels from arrow input, a pointer near the screen edge and
 * middle-button drags. Init binds the mouse and focus events, and Update gathers the input of a
 * frame, runs step and shifts the window. A grab takes precedence: while it lasts, step moves
 * nothing and dragTo supplies the shifts. The state is guarded by mu_; the public methods lock it
 * and call lower-case counterparts such as step and dragTo, which expect it to be held.
 */
#include "internal/engine/camera/camera.h"

#include <algorithm>
#include <cmath>

#include "grevel/event/bus.h"
#include "grevel/events.h"
#include "grevel/mouse/event.h"
#include "internal/settings/settings.h"

namespace corv::camera {

namespace {

constexpr uint32_t kUp = 82, kDown = 81, kLeft = 80, kRight = 79;

// Closes the gap to target exponentially, so two short steps end at the same speed as one long
// step. From 0 toward 100, a step as long as tau reaches about 63.
double ease(bool moving, double v, double target, double t) {
  const double tau = moving ? TauMoving : TauIdle;
  return (v - target) * std::exp(-t / tau) + target;
}

// Whole pixels of a finite value, toward zero.
int64_t wholePart(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace

// Init calls weak_from_this, which needs a camera owned by a shared_ptr.
std::shared_ptr<Camera> New(int worldW, int worldH) { return std::make_shared<Camera>(worldW, worldH); }

grevel::intgeom::Rect2 Camera::bounds() const {
  // Widening to 64 bits before the arithmetic avoids int overflow. A left pad of 40 puts the left
  // edge at -40.
  return grevel::intgeom::NewRect2(-int64_t{pad.left}, -int64_t{pad.top}, int64_t{WorldW} + pad.right,
                                   int64_t{WorldH} + pad.bottom);
}

grevel::intgeom::Rect2 Camera::Bounds() const {
  std::scoped_lock lock(mu_);
  return bounds();
}

void Camera::applyBounds() {
  // Expects mu_ to be held. Without a window nothing is sent; Init applies the pads set before it.
  if (ctx_ && ctx_->Window) ctx_->Window->SetViewportBounds(bounds());
}

void Camera::Init(std::shared_ptr<grevel::scene::Context> ctx) {
  {
    std::scoped_lock lock(mu_);
    ctx_ = std::move(ctx);
    applyBounds();
  }
  if (!ctx_ || !ctx_->Handler) return;
  namespace ev = grevel::event;
  namespace mouse = grevel::mouse;
  // The handlers hold weak pointers, so the bindings do not keep the camera alive; once it is gone
  // they do nothing.
  std::weak_ptr<Camera> weak = weak_from_this();
  auto& bus = *ctx_->Handler;
  ev::GlobalBind<grevel::Empty>(bus, grevel::FocusLoss, [weak](grevel::Empty) {
    if (auto c = weak.lock()) c->SetFocused(false);
    return ev::ResponseKeep;
  });
  ev::GlobalBind<grevel::Empty>(bus, grevel::FocusGain, [weak](grevel::Empty) {
    if (auto c = weak.lock()) c->SetFocused(true);
    return ev::ResponseKeep;
  });
  ev::GlobalBind<mouse::EventPtr>(bus, mouse::Press, [weak](mouse::EventPtr e) {
    auto c = weak.lock();
    if (c && e && e->Button == mouse::ButtonMiddle) c->Grab(e->X(), e->Y());
    return ev::ResponseKeep;
  });
  ev::GlobalBind<mouse::EventPtr>(bus, mouse::Drag, [weak](mouse::EventPtr e) {
    auto c = weak.lock();
    if (!c || !e) return ev::ResponseKeep;
    std::scoped_lock lock(c->mu_);  // held across the viewport shift
    // The button is not checked here: dragTo returns zero unless a grab is in force.
    const auto [dx, dy] = c->dragTo(e->X(), e->Y());
    if ((dx != 0 || dy != 0) && c->ctx_ && c->ctx_->Window) c->ctx_->Window->ShiftViewport({dx, dy});
    return ev::ResponseKeep;
  });
  ev::GlobalBind<mouse::EventPtr>(bus, mouse::Release, [weak](mouse::EventPtr e) {
    auto c = weak.lock();
    if (c && e && e->Button == mouse::ButtonMiddle) c->Release();
    return ev::ResponseKeep;
  });
}

void Camera::SetOverscroll(int left, int top, int right, int bottom) {
  std::scoped_lock lock(mu_);
  const pads p{left, top, right, bottom};
  // Unchanged pads return early, so repeated calls do not send the bounds to the window again.
  if (p == pad) return;
  pad = p;
  applyBounds();
}

void Camera::SetFocused(bool focused) {
  std::scoped_lock lock(mu_);
  // In step this turns off edge scrolling alone; keys still count.
  unfocused = !focused;
}

void Camera::Freeze(bool b) {
  std::scoped_lock lock(mu_);
  frozen = b;
  // The flag makes grab refuse new drags, but one already under way has to be released here.
  if (b) release();
}

void Camera::Grab(double x, double y) {
  std::scoped_lock lock(mu_);
  grab(x, y);
}

void Camera::Release() {
  std::scoped_lock lock(mu_);
  release();
}

std::pair<int64_t, int64_t> Camera::DragTo(double x, double y) {
  std::scoped_lock lock(mu_);
  return dragTo(x, y);
}

std::pair<int64_t, int64_t> Camera::Step(const StepInput& in, double dt) {
  std::scoped_lock lock(mu_);
  return step(in, dt);
}

Camera::State Camera::Snapshot() const {
  std::scoped_lock lock(mu_);
  return State{vx, vy, fx, fy, unfocused, mouseSeen, grabbed, frozen, gx, gy};
}

void Camera::grab(double x, double y) {
  if (frozen || !std::isfinite(x) || !std::isfinite(y)) return;
  grabbed = true;
  gx = x;
  gy = y;
  // Drops the speed and leftover fractions, so the view does not glide on after the drag.
  vx = vy = fx = fy = 0;
}

std::pair<int64_t, int64_t> Camera::dragTo(double x, double y) {
  if (!grabbed || !std::isfinite(x) || !std::isfinite(y)) return {0, 0};
  // The view moves against the pointer. Grabbed at 100 with the pointer at 90.4, dx is 10 and gx
  // becomes 90; the remaining -0.4 counts in the next drag.
  const double dx = std::round(gx - x), dy = std::round(gy - y);
  // Refuses shifts too large to convert to int64_t, including an infinite difference of two finite
  // positions.
  if (!(std::fabs(dx) < 1e15) || !(std::fabs(dy) < 1e15)) return {0, 0};
  gx -= dx;
  gy -= dy;
  return {static_cast<int64_t>(dx), static_cast<int64_t>(dy)};
}

std::pair<int64_t, int64_t> Camera::step(const StepInput& in, double dt) {
  // A broken frame time (not a number, infinite) or speed moves nothing.
  if (!std::isfinite(dt) || !std::isfinite(in.scrollSpeed)) return {0, 0};
  // A pointer at exactly (0, 0) counts as not seen yet; otherwise it would lie in the left and top
  // bands and scroll. This is noted before the early return, so it also works during a grab.
  if ((in.mouseX != 0 || in.mouseY != 0) && std::isfinite(in.mouseX) && std::isfinite(in.mouseY))
    mouseSeen = true;
  // A negative time becomes 0 and moves nothing; a long frame is cut to MaxStep so the view does
  // not leap.
  const double t = std::clamp(dt, 0.0, MaxStep);
  if (t == 0 || grabbed) return {0, 0};
  int h = (in.left ? -1 : 0) + (in.right ? 1 : 0);
  int v = (in.up ? -1 : 0) + (in.down ? 1 : 0);
  if (in.edgeScroll && mouseSeen && !unfocused) {
    if (in.mouseX < EdgeBand)
      h -= 1;
    else if (in.mouseX > in.screenW - EdgeBand)
      h += 1;
    if (in.mouseY < EdgeBand)
      v -= 1;
    else if (in.mouseY > in.screenH - EdgeBand)
      v += 1;
  }
  // Left key and left edge together give -2, cut to -1, so they do not double the speed. Left key
  // and right edge cancel out.
  h = std::clamp(h, -1, 1);
  v = std::clamp(v, -1, 1);
  double s = SpeedPerStep * in.scrollSpeed;
  // Keeps diagonal speed equal to straight speed: 100 becomes about 70.7 on each axis.
  if (h != 0 && v != 0) s /= Sqrt2;
  vx = ease(h != 0, vx, s * h, t);
  vy = ease(v != 0, vy, s * v, t);
  // Easing only approaches zero, so a slow axis without input is stopped outright and its fraction
  // dropped.
  if (h == 0 && std::fabs(vx) < StopSpeed) vx = fx = 0;
  if (v == 0 && std::fabs(vy) < StopSpeed) vy = fy = 0;
  // Fractions of a pixel carry over: two steps of 1.7 move 1 and then 2, leaving 0.4. Without
  // this, slow scrolling would never move.
  fx += vx * t;
  fy += vy * t;
  const int64_t dx = wholePart(fx), dy = wholePart(fy);
  fx -= static_cast<double>(dx);
  fy -= static_cast<double>(dy);
  return {dx, dy};
}

void Camera::Update(const grevel::scene::Context& ctx, double dt) {
  const auto set = settings::Get();
  const auto m = grevel::mouse::LatestEvent();
  StepInput in;
  in.scrollSpeed = set.ScrollSpeed;
  in.edgeScroll = set.EdgeScroll;
  in.mouseX = m.X();
  in.mouseY = m.Y();
  if (ctx.Window) {
    const auto b = ctx.Window->Bounds();
    in.screenW = static_cast<double>(b.X());
    in.screenH = static_cast<double>(b.Y());
  }
  if (ctx.State) {
    in.up = ctx.State->IsDown(kUp);
    in.down = ctx.State->IsDown(kDown);
    in.left = ctx.State->IsDown(kLeft);
    in.right = ctx.State->IsDown(kRight);
  }
  // One lock covers both the step and the shift, so a drag cannot come between them.
  std::scoped_lock lock(mu_);
  const auto [dx, dy] = step(in, dt);
  if ((dx != 0 || dy != 0) && ctx.Window) ctx.Window->ShiftViewport({dx, dy});
}

}  // namespace corv::camera
