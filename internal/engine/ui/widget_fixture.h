// What the widget tests share: a main draw stack with three layers, an event bus with a scene
// context over it, and helpers that deliver events and wait until their handlers have run.
#pragma once

#include <memory>

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "grevel/scene/scene.h"

namespace corv::ui::testing {

struct Widgets {
  Widgets() {
    stack = grevel::render::NewDrawStack({grevel::render::NewDynamicHeap(), grevel::render::NewDynamicHeap(),
                                          grevel::render::NewStaticHeap()});
    grevel::render::SetDrawStack(stack);
    ctx.Handler = bus.get();
    ctx.CallerMap = callers.get();
    ctx.DrawStack = stack;
  }

  void Bound(const std::vector<grevel::event::Binding>& bs) {
    for (const auto& b : bs) b.Bound.Wait();
  }
  void Press(double x, double y, grevel::mouse::Button button = grevel::mouse::ButtonLeft) {
    auto e =
        std::make_shared<grevel::mouse::Event>(grevel::mouse::NewEvent(x, y, button, grevel::mouse::Press));
    grevel::event::TriggerOn<grevel::mouse::EventPtr>(*bus, grevel::mouse::Press, e).Wait();
  }
  void PointerAt(double x, double y) {
    grevel::mouse::SetLatestEvent(
        grevel::mouse::NewEvent(x, y, grevel::mouse::ButtonNone, grevel::mouse::Press));
  }
  void Frame() { grevel::event::TriggerOn(*bus, grevel::event::Enter, grevel::event::EnterPayload{}).Wait(); }
  void KeyDown(int32_t rune, uint32_t code, uint32_t mods = 0, bool held = false) {
    grevel::key::Event k;
    k.Rune = rune;
    k.Code = code;
    k.Modifiers = mods;
    grevel::event::TriggerOn(*bus, held ? grevel::key::AnyHeld : grevel::key::AnyDown, k).Wait();
  }
  // The stack drawn into a w × h picture over a dark backdrop.
  grevel::render::Image Screen(int w, int h) {
    grevel::render::Image img(w, h);
    img.Fill({20, 22, 28, 255});
    stack->PreDraw();
    stack->DrawToScreen(img, {0, 0}, w, h);
    return img;
  }

  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  std::shared_ptr<grevel::render::DrawStack> stack;
  grevel::scene::Context ctx;
};

}  // namespace corv::ui::testing
