#include <algorithm>

#include "grevel/dlog/dlog.h"
#include "grevel/window.h"

namespace grevel {

namespace scr = shell::screen;

// ---- ordered delivery ----
//
// Keyboard and mouse events are handed to the handlers in the order they arrived, one event's
// handlers finishing before the next event's start: a press is never handled after its
// release. Frame handlers run beside this, as before.

void Window::enqueueDelivery(std::function<void()> fn) {
  std::scoped_lock lock(deliveryMu_);
  if (deliveryClosed_) return;
  deliveries_.push_back(std::move(fn));
  deliveryCv_.notify_one();
}

void Window::deliveryLoop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(deliveryMu_);
      deliveryCv_.wait(lock, [&] { return deliveryClosed_ || !deliveries_.empty(); });
      // Input still queued when the window closes is dropped: nobody is left to act on it.
      if (deliveryClosed_) return;
      fn = std::move(deliveries_.front());
      deliveries_.pop_front();
    }
    fn();
  }
}

void Window::focusChanged(bool gained) {
  inFocus.store(gained);
  DrawTicker->Reset(DrawPeriod(gained ? DrawFrameRate : IdleDrawFrameRate));
  event::TriggerOn(*eventHandler, gained ? FocusGain : FocusLoss, Empty{});
  if (!gained) {
    // Keys let go while another window has the focus never reach us: release every held key
    // now so nothing (the camera scroll, say) stays on for good.
    enqueueDelivery([this] {
      for (key::Code code : State.Down()) {
        State.SetUp(code);
        key::Event ev{-1, code, 0, key::DirRelease};
        auto a = event::TriggerOn(*eventHandler, key::AnyUp, ev);
        auto b = event::TriggerOn(*eventHandler, key::Up(code), ev);
        a.Wait();
        b.Wait();
      }
    });
  }
}

void Window::deliverKey(const key::Event& ev) {
  event::EventID<key::Event> any, one;
  if (ev.Direction == key::DirPress) {
    State.SetDown(ev.Code);
    any = key::AnyDown;
    one = key::Down(ev.Code);
  } else if (ev.Direction == key::DirRelease) {
    State.SetUp(ev.Code);
    any = key::AnyUp;
    one = key::Up(ev.Code);
  } else {
    // Auto-repeat: the key stays down.
    any = key::AnyHeld;
    one = key::Held(ev.Code);
  }
  auto a = event::TriggerOn(*eventHandler, any, ev);
  auto b = event::TriggerOn(*eventHandler, one, ev);
  a.Wait();
  b.Wait();
}

void Window::handleInput(const std::any& e) {
  if (const auto* k = std::any_cast<scr::WindowKeyEvent>(&e)) {
    key::Event ev{k->Rune, k->Code, k->Modifiers, k->Direction};
    enqueueDelivery([this, ev] { deliverKey(ev); });
  } else if (const auto* s = std::any_cast<scr::WindowSizeEvent>(&e)) {
    if (auto r = ChangeWindow(s->WidthPx, s->HeightPx); !r) dlog::Error(r.error());
  } else if (const auto* m = std::any_cast<scr::WindowMouseEvent>(&e)) {
    // Window pixels to logical pixels through the rectangle the screen is stretched onto.
    intgeom::Rect2 r = WindowRect();
    float fx = static_cast<float>(ScreenWidth) *
               ((m->X - static_cast<float>(r.Min.X())) / static_cast<float>(r.Max.X() - r.Min.X()));
    float fy = static_cast<float>(ScreenHeight) *
               ((m->Y - static_cast<float>(r.Min.Y())) / static_cast<float>(r.Max.Y() - r.Min.Y()));
    auto type = mouse::GetEvent(m->Direction, m->Button);
    enqueueDelivery([this, x = static_cast<double>(fx), y = static_cast<double>(fy), b = m->Button, type] {
      TriggerMouseEvent(x, y, b, type);
    });
  }
  // Paint reports and anything else need nothing: every frame repaints the window.
}

// ---- mouse dispatch ----

std::vector<std::shared_ptr<collision::Space>> Window::spacesUnder(const mouse::Event& me) {
  auto hits = MouseTree->SearchIntersect(me.ToSpace()->Location);
  // Topmost first: the higher a space's lowest z, the nearer the player it lies.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a->Location.Min.Z() > b->Location.Min.Z(); });
  return hits;
}

void Window::Propagate(event::EventID<mouse::EventPtr> targeted, const mouse::Event& me) {
  auto rec = std::make_shared<mouse::Event>(me);
  auto hits = spacesUnder(*rec);
  for (const auto& sp : hits) {
    event::TriggerForCallerOn(*eventHandler, sp->CID, targeted, rec).Wait();
    if (rec->StopPropagation) break;
  }
  rec->StopPropagation = false;

  auto id = targeted.UnsafeEventID;
  bool release = id == mouse::ReleaseOn.UnsafeEventID;
  bool relRelease = id == mouse::RelativeReleaseOn.UnsafeEventID;
  if (id == mouse::PressOn.UnsafeEventID) {
    LastMousePress = *rec;
  } else if (id == mouse::RelativePressOn.UnsafeEventID) {
    lastRelativePress = *rec;
  } else if (release || relRelease) {
    const mouse::Event& press = release ? LastMousePress : lastRelativePress;
    if (rec->Button != press.Button) return;
    if (release) event::TriggerOn(*eventHandler, mouse::Click, rec);
    // A click reaches what lay under the pointer both at the press and at the release.
    auto clickOn = release ? mouse::ClickOn : mouse::RelativeClickOn;
    for (const auto& ph : spacesUnder(press)) {
      for (const auto& h : hits) {
        if (h->CID != ph->CID) continue;
        event::TriggerForCallerOn(*eventHandler, ph->CID, clickOn, rec).Wait();
        if (rec->StopPropagation) return;
      }
    }
  }
}

void Window::TriggerMouseEvent(double x, double y, mouse::Button button,
                               event::EventID<mouse::EventPtr> type) {
  mouse::Event m = mouse::NewEvent(x, y, button, type);
  LastMouseEvent = m;
  mouse::SetLatestEvent(m);
  event::EventID<mouse::EventPtr> targeted;
  bool hasTargeted = mouse::EventOn(type, targeted);
  if (hasTargeted) Propagate(targeted, m);
  auto plain = event::TriggerOn(*eventHandler, type, std::make_shared<mouse::Event>(m));
  if (hasTargeted) {
    event::EventID<mouse::EventPtr> relative;
    if (mouse::EventRelative(targeted, relative)) {
      auto view = Viewport();
      mouse::Event rel = m;
      rel.Point2 = floatgeom::Point2(x + static_cast<double>(view.X()), y + static_cast<double>(view.Y()));
      LastRelativeMouseEvent = rel;
      Propagate(relative, rel);
    }
  }
  plain.Wait();
}

void Window::inputLoop() {
  std::thread delivery([this] { deliveryLoop(); });
  for (;;) {
    std::any e = ShellWindow()->NextEvent();
    if (!e.has_value()) continue;
    if (const auto* lc = std::any_cast<scr::WindowLifecycleEvent>(&e)) {
      if (lc->To == scr::StageDead) break;
      if (lc->To == scr::StageFocused || (lc->To == scr::StageVisible && lc->From < scr::StageFocused)) {
        focusChanged(true);
      } else if (lc->To == scr::StageVisible && lc->From == scr::StageFocused) {
        focusChanged(false);
      }
      continue;
    }
    handleInput(e);
  }
  {
    std::scoped_lock lock(deliveryMu_);
    deliveryClosed_ = true;
    deliveryCv_.notify_all();
  }
  delivery.join();
  dlog::Info(dlog::LogCode::WindowClosed);
  event::TriggerOn(*eventHandler, OnStop, Empty{}).Wait();
  quitCh.Close();
}

}  // namespace grevel
