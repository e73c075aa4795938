/*
 * Keeps the handler's armed modes, drag box and outgoing queues, reads the world through the
 * guard, moves the camera and hooks the engine's mouse and key events to the handler. An event
 * from the bus enters one locked run and goes on to a handle method; feedback and notices then
 * wait in their queues until a Take call collects them. Pointer positions arrive in screen pixels
 * and become world pixels by adding the viewport. SetWorldGuard has to come before Bind, and the
 * other setters check in debug builds that the caller is inside WithLock.
 */
#include "internal/engine/input/handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"

namespace corv::input {

namespace {

constexpr uint32_t kLeftShift = 225, kRightShift = 229, kLeftCtrl = 224, kRightCtrl = 228;

// A double that is a number and fits an int64 comfortably; anything else moves nothing.
bool usable(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e15; }

}  // namespace

// Divides the offset from the grid's corner by the cell pitch to get column and row. With corner
// 1520,846, cell 66, gap 5 and five columns, the point 1591,917 lies 71 past the corner both ways:
// column 1, row 1, slot 1 * 5 + 1 = 6. A failure leaves slot at 0, which is also a real slot, so
// the result must be checked.
bool RailRegion::slotAt(double x, double y, int& slot) const {
  slot = 0;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const double dx = x - Left, dy = y - Top;
  if (dx < 0 || dy < 0) return false;
  const double p = Cell + Gap;
  // The negated test also turns away a pitch that is not a number.
  if (!(p > 0)) return false;
  const double cf = std::trunc(dx / p), rf = std::trunc(dy / p);
  // Compared while still doubles, because converting a quotient too large for int is undefined.
  if (cf >= Cols || rf >= Rows) return false;
  const int c = static_cast<int>(cf), r = static_cast<int>(rf);
  // An offset of exactly Cell still belongs to the cell: with cell 66, 66 hits and 67 is in the
  // gap.
  if (dx - c * p > Cell || dy - r * p > Cell) return false;
  slot = r * Cols + c;
  return true;
}

Handler::Handler(std::shared_ptr<grevel::scene::Context> ctx, std::shared_ptr<player::Player> player,
                 std::shared_ptr<CommandSender> sender, const grevel::task::TimeSource& clock)
    : ctx(std::move(ctx)), player(std::move(player)), sender(std::move(sender)), clock_(clock) {}

// The handler has to be owned by a shared_ptr, because Bind and BindKeyboard take weak_from_this,
// which is empty otherwise.
std::shared_ptr<Handler> NewHandler(std::shared_ptr<grevel::scene::Context> ctx,
                                    std::shared_ptr<player::Player> player,
                                    std::shared_ptr<CommandSender> sender,
                                    const grevel::task::TimeSource& clock) {
  return std::make_shared<Handler>(std::move(ctx), std::move(player), std::move(sender), clock);
}

void Handler::assertLocked() const {
#ifndef NDEBUG
  // Outside a locked run owner_ holds the default ID, which matches no running thread.
  if (owner_.load() != std::this_thread::get_id()) {
    std::fprintf(stderr, "input handler: called without its lock held\n");
    std::abort();
  }
#endif
}

// ---- setters ----

void Handler::SetWorldGuard(WorldGuard fn) {
  // Called before Bind, while nothing else can reach the handler.
  worldGuard = std::move(fn);
}

void Handler::SetHUD(std::shared_ptr<HUDHit> h) {
  assertLocked();
  // Copied first, since the move on the next line empties h.
  minimap = h;
  hud = std::move(h);
}

void Handler::SetOverscroll(int left, int top, int right, int bottom) {
  assertLocked();
  overscroll = pads{left, top, right, bottom};
}

void Handler::SetRailRegion(const RailRegion& r) {
  assertLocked();
  if (r.Cols > 0 && r.Rows > 0 && r.Cell > 0) card = r;
}

void Handler::SetSuspended(bool v) {
  assertLocked();
  suspended = v;
  if (v) dragging = false;
}

bool Handler::anyPending() const {
  return pendingBuild || pendingAttackMove || pendingPatrol || pendingMove || pendingAbility.has_value();
}

// pendingBuildType keeps its last value, so it counts only while pendingBuild is set.
void Handler::clearPending() {
  pendingBuild = false;
  pendingAttackMove = false;
  pendingPatrol = false;
  pendingMove = false;
  pendingAbility.reset();
}

bool Handler::CancelPending() {
  assertLocked();
  if (!anyPending()) return false;
  clearPending();
  return true;
}

void Handler::CenterOn(double x, double y) {
  assertLocked();
  centerCameraOn(x, y);
}

void Handler::SetAlertLocation(double x, double y) {
  assertLocked();
  alertX = x;
  alertY = y;
  hasAlert = true;
}

std::vector<CommandFeedback> Handler::TakeFeedback() {
  assertLocked();
  return std::exchange(feedback, {});
}

std::vector<std::string> Handler::TakeNotices() {
  assertLocked();
  return std::exchange(notices, {});
}

// ---- read-outs ----

std::pair<double, double> Handler::CursorWorld() const {
  const auto e = grevel::mouse::LatestEvent();
  const auto v = viewport();
  return {e.X() + static_cast<double>(v.X()), e.Y() + static_cast<double>(v.Y())};
}

// The start corner is fixed in world pixels, while the moving one is kept as a screen point and
// projected anew. With the pointer at 300,200 and the view scrolled to 50,20, the moving corner is
// 350,220 even though no mouse event came.
Handler::DragRect Handler::GetDragRect() {
  assertLocked();
  if (!dragging) return {};
  const auto [wx, wy] = screenToWorld(dragScreenX, dragScreenY);
  currentX = wx;
  currentY = wy;
  return {true, std::min(dragStartX, currentX), std::min(dragStartY, currentY),
          std::max(dragStartX, currentX), std::max(dragStartY, currentY)};
}

std::optional<ui::RailAction> Handler::PendingAbility() const {
  assertLocked();
  return pendingAbility;
}

std::pair<building::BuildingType, bool> Handler::PendingBuildType() const {
  assertLocked();
  return {pendingBuildType, pendingBuild};
}

int Handler::ArmedSlot(const std::vector<ui::RailAction>& rail) const {
  assertLocked();
  for (size_t i = 0; i < rail.size(); ++i) {
    const auto& a = rail[i];
    switch (a.Kind) {
      case ui::RailBuild:
        if (pendingBuild && a.Building == pendingBuildType) return static_cast<int>(i);
        break;
      case ui::RailOrder:
        if ((a.Order == ui::OrderAttack && pendingAttackMove) || (a.Order == ui::OrderMove && pendingMove) ||
            (a.Order == ui::OrderPatrol && pendingPatrol))
          return static_cast<int>(i);
        break;
      case ui::RailAbility:
        // Matched by type alone, so an armed ability still finds its slot when the rebuilt card
        // shows another cooldown.
        if (pendingAbility && pendingAbility->Ability.Type == a.Ability.Type) return static_cast<int>(i);
        break;
      default:
        break;
    }
  }
  return -1;
}

// ---- shared operations ----

bool Handler::read(const std::function<void(const world::World&)>& fn) const {
  if (!worldGuard) return false;
  // Set from inside the callback, because the guard may return without calling it.
  bool ran = false;
  worldGuard([&](const world::World& w) {
    readDepth_.fetch_add(1);
    // Lowers the count even when fn throws, so a failed read does not look as if it were still
    // open.
    struct leave {
      std::atomic<int>& d;
      ~leave() { d.fetch_sub(1); }
    } l{readDepth_};
    ran = true;
    fn(w);
  });
  return ran;
}

bool Handler::keyDown(uint32_t code) const { return ctx && ctx->State && ctx->State->IsDown(code); }
bool Handler::shiftHeld() const { return keyDown(kLeftShift) || keyDown(kRightShift); }
bool Handler::ctrlHeld() const { return keyDown(kLeftCtrl) || keyDown(kRightCtrl); }

grevel::intgeom::Point2 Handler::screenSize() const {
  if (!ctx || !ctx->Window) return {};
  return ctx->Window->Bounds();
}

grevel::intgeom::Point2 Handler::viewport() const {
  if (!ctx || !ctx->Window) return {};
  return ctx->Window->Viewport();
}

void Handler::setViewport(int64_t x, int64_t y) {
  if (ctx && ctx->Window) ctx->Window->SetViewport({x, y});
}

std::pair<double, double> Handler::screenToWorld(double x, double y) const {
  const auto v = viewport();
  return {x + static_cast<double>(v.X()), y + static_cast<double>(v.Y())};
}

void Handler::centerCameraOn(double x, double y) {
  // A point that is not a number (a broken entity or minimap answer) moves nothing.
  if (!usable(x) || !usable(y)) return;
  const auto s = screenSize();
  const int64_t w = s.X(), h = s.Y();
  int64_t ww = 0, wh = 0;
  read([&](const world::World& wd) {
    ww = wd.WorldW;
    wh = wd.WorldH;
  });
  // On a 1920 wide screen, x = 2000.7 gives 2000 - 960 = 1040.
  int64_t left = static_cast<int64_t>(std::trunc(x)) - w / 2;
  left = std::max<int64_t>(left, -overscroll.left);
  // The upper limit is applied last and so wins when the world is narrower than the screen: 1000
  // wide on a 1920 wide screen, with no side pads, gives -920 for any x. std::clamp would not do,
  // as it needs ordered bounds.
  left = std::min<int64_t>(left, ww + overscroll.right - w);
  int64_t top = static_cast<int64_t>(std::trunc(y)) - h / 2;
  top = std::max<int64_t>(top, -overscroll.top);
  top = std::min<int64_t>(top, wh + overscroll.bottom - h);
  setViewport(left, top);
}

// Structures drop out because their IDs are not found in w.Units. When the read does not run the
// result is empty.
std::vector<uint16_t> Handler::selectedUnitIDs() const {
  std::vector<uint16_t> out;
  const auto sel = player->SelectedIDs();
  read([&](const world::World& w) {
    for (uint64_t id : sel) {
      const auto it = w.Units.find(id);
      if (it == w.Units.end()) continue;
      const auto& u = it->second;
      if (u.Alive && u.OwnerID == player->ID) out.push_back(static_cast<uint16_t>(id));
    }
  });
  return out;
}

bool Handler::aliveOwnedEntity(const world::World& w, uint64_t id) const {
  const auto u = w.Units.find(id);
  // A unit with this ID settles the answer, even a dead one; structures are looked at only when no
  // unit has it.
  if (u != w.Units.end()) return u->second.Alive && u->second.OwnerID == player->ID;
  const auto b = w.Buildings.find(id);
  return b != w.Buildings.end() && b->second.Alive && b->second.OwnerID == player->ID;
}

void Handler::pushFeedback(CommandFeedback f) {
  // Making room before the push keeps the size within MaxQueued: after 33 pushes, entries 2 to 33
  // remain.
  if (feedback.size() >= MaxQueued) feedback.erase(feedback.begin());
  feedback.push_back(std::move(f));
}

void Handler::pushNotice(std::string text) {
  if (notices.size() >= MaxQueued) notices.erase(notices.begin());
  notices.push_back(std::move(text));
}

std::vector<const unit::Unit*> Handler::unitsInRect(const world::World& w, double minX, double minY,
                                                    double maxX, double maxY) const {
  std::vector<const unit::Unit*> out;
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive) continue;
    // The corners must come ordered, minimum first. Equality counts, so a unit at X 100 with width
    // 20 is touched by a rectangle starting at 120.
    if (minX <= u.X + u.Width && maxX >= u.X && minY <= u.Y + u.Height && maxY >= u.Y) out.push_back(&u);
  }
  return out;
}

// ---- bindings ----

void Handler::Bind() {
  if (!ctx || !ctx->Handler) return;
  namespace ev = grevel::event;
  namespace mouse = grevel::mouse;
  // The weak pointer lets the handler be destroyed while the bus still holds the callbacks, which
  // then do nothing. A running callback holds its own shared pointer until it returns.
  std::weak_ptr<Handler> weak = weak_from_this();
  ev::GlobalBind<mouse::EventPtr>(*ctx->Handler, mouse::Press, [weak](mouse::EventPtr e) {
    auto h = weak.lock();
    if (!h || !e) return ev::ResponseKeep;
    h->WithLock([&] {
      if (e->Button == mouse::ButtonLeft)
        h->handleLeftPress(e->X(), e->Y());
      else if (e->Button == mouse::ButtonRight)
        h->handleRightPress(e->X(), e->Y());
    });
    return ev::ResponseKeep;
  });
  ev::GlobalBind<mouse::EventPtr>(*ctx->Handler, mouse::Drag, [weak](mouse::EventPtr e) {
    auto h = weak.lock();
    if (!h || !e) return ev::ResponseKeep;
    h->WithLock([&] { h->handleDrag(e->X(), e->Y()); });
    return ev::ResponseKeep;
  });
  ev::GlobalBind<mouse::EventPtr>(*ctx->Handler, mouse::Release, [weak](mouse::EventPtr e) {
    auto h = weak.lock();
    if (!h || !e) return ev::ResponseKeep;
    if (e->Button == mouse::ButtonLeft) h->WithLock([&] { h->handleLeftRelease(e->X(), e->Y()); });
    return ev::ResponseKeep;
  });
}

void Handler::BindKeyboard() {
  if (!ctx || !ctx->Handler) return;
  namespace ev = grevel::event;
  std::vector<std::pair<uint32_t, std::string>> keys;
  keys.emplace_back(39, "0");
  for (uint32_t c = 30; c <= 38; ++c) keys.emplace_back(c, std::string(1, static_cast<char>('1' + (c - 30))));
  // Letters and digits are runs of codes: 4 gives A and 29 gives Z, as 30 gives 1 and 38 gives 9
  // above.
  for (uint32_t c = 4; c <= 29; ++c) keys.emplace_back(c, std::string(1, static_cast<char>('A' + (c - 4))));
  keys.emplace_back(55, ".");
  keys.emplace_back(44, "Space");
  keys.emplace_back(59, "F2");
  keys.emplace_back(42, "Backspace");
  keys.emplace_back(76, "Delete");
  std::weak_ptr<Handler> weak = weak_from_this();
  for (auto& [code, name] : keys) {
    // The name is copied into the callback because keys is gone once this function returns. It
    // carries no modifier: a digit pressed with Ctrl arrives under the same name, and ctrlHeld has
    // to be asked.
    ev::GlobalBind<grevel::key::Event>(*ctx->Handler, grevel::key::Down(code),
                                       [weak, name = name](grevel::key::Event) {
                                         auto h = weak.lock();
                                         if (h) h->WithLock([&] { h->handleKey(name); });
                                         return ev::ResponseKeep;
                                       });
  }
}

}  // namespace corv::input
