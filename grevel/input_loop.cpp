#include "grevel/dlog/dlog.h"
#include "grevel/window.h"

namespace grevel {

namespace scr = shell::screen;

void Window::focusChanged(bool gained) {
  inFocus.store(gained);
  DrawTicker->Reset(DrawPeriod(gained ? DrawFrameRate : IdleDrawFrameRate));
  event::TriggerOn(*eventHandler, gained ? FocusGain : FocusLoss, Empty{});
}

void Window::handleInput(const std::any& e) {
  if (const auto* k = std::any_cast<scr::WindowKeyEvent>(&e)) {
    key::Event ev{k->Rune, k->Code, k->Modifiers, k->Direction};
    if (k->Direction == key::DirPress) {
      State.SetDown(k->Code);
      event::TriggerOn(*eventHandler, key::AnyDown, ev);
      event::TriggerOn(*eventHandler, key::Down(k->Code), ev);
    } else if (k->Direction == key::DirRelease) {
      State.SetUp(k->Code);
      event::TriggerOn(*eventHandler, key::AnyUp, ev);
      event::TriggerOn(*eventHandler, key::Up(k->Code), ev);
    } else {
      // Auto-repeat: the key stays down.
      event::TriggerOn(*eventHandler, key::AnyHeld, ev);
      event::TriggerOn(*eventHandler, key::Held(k->Code), ev);
    }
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
    mouse::Event ev = mouse::NewEvent(static_cast<double>(fx), static_cast<double>(fy), m->Button, type);
    LastMouseEvent = ev;
    mouse::SetLatestEvent(ev);
    event::TriggerOn(*eventHandler, type, std::make_shared<mouse::Event>(ev));
  }
  // Paint reports and anything else need nothing: every frame repaints the window.
}

void Window::inputLoop() {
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
  dlog::Info(dlog::LogCode::WindowClosed);
  event::TriggerOn(*eventHandler, OnStop, Empty{}).Wait();
  quitCh.Close();
}

}  // namespace grevel
