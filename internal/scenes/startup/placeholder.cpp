/*
 * Builds a scene that shows its name and a short note over the menu background and leads back to
 * the menu. The work waits in the Start callback, which scales its layout to the window, binds the
 * key and then adds two sprites to the draw stack. The key handler only asks the window for the
 * next scene; End is what names the menu as the target.
 */
#include "internal/scenes/startup/placeholder.h"

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/ui/button.h"
#include "internal/scenes/menu/menu.h"

namespace corv::startup {

namespace gr = grevel::render;

grevel::scene::Scene placeholder(const std::string& name) {
  grevel::scene::Scene s;
  // Captures the name by value, because Start runs after this function has returned and the
  // caller's string may be gone.
  s.Start = [name](std::shared_ptr<grevel::scene::Context> ctx) {
    auto theme = ui::Theme();
    auto b = ctx->Window != nullptr ? ctx->Window->Bounds() : grevel::intgeom::Point2{1920, 1080};
    double sc = menu::scaleFor(b.X(), b.Y());
    auto title = std::make_shared<const gr::Image>(ui::TextImage(name, hudart::WeightBold, theme.Value,
                                                                 static_cast<double>(menu::px(56, sc))));
    auto note = std::make_shared<const gr::Image>(ui::TextImage("Not built yet.     Esc  back", hudart::WeightMedium,
                                                                theme.Muted, static_cast<double>(menu::px(18, sc))));
    grevel::window::Window* w = ctx->Window;
    // Shown once Esc is bound, so the scene on screen always answers it.
    if (ctx->Handler != nullptr) {
      grevel::event::GlobalBind<grevel::key::Event>(*ctx->Handler, grevel::key::Down(41), [w](grevel::key::Event) {
        if (w != nullptr) w->NextScene();
        return grevel::event::ResponseKeep;
      }).Bound.Wait();
    }
    menu::DrawBackground();
    (void)ctx->DrawStack->Draw(
        gr::NewSprite(static_cast<double>(menu::px(126, sc)), static_cast<double>(menu::px(60, sc)), title), {2, 10});
    (void)ctx->DrawStack->Draw(
        gr::NewSprite(static_cast<double>(menu::px(130, sc)), static_cast<double>(menu::px(150, sc)), note), {2, 10});
  };
  s.End = grevel::scene::GoTo("menu");
  return s;
}

}  // namespace corv::startup
