// Corvalinth: the program's entry. It loads the player's settings and starts the engine on a
// 1920 × 1080 logical screen. Until the start-up and menu screens stand, its one scene is a
// title screen that Escape or the window's close button ends.
//
// Exit status: 0 after an ordinary close; 1 with the error on standard error when the window
// could not be opened or the engine stopped on an error.
#include <cstdio>
#include <string>

#include "grevel/event/bus.h"
#include "grevel/init.h"
#include "grevel/key/events.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/font.h"
#include "grevel/render/sprite.h"
#include "internal/settings/settings.h"

namespace {

constexpr int64_t kWidth = 1920;
constexpr int64_t kHeight = 1080;

// A text centred on the screen at the given height, in the engine's default face.
grevel::render::RenderablePtr CentredText(const std::string& s, double size, grevel::render::Color c,
                                          double y) {
  auto gen = grevel::render::DefaultFontGenerator;
  gen.Size = size;
  gen.Color = grevel::render::UniformColor(c);
  auto font = gen.Generate();
  if (!font) return nullptr;
  double w = static_cast<double>((*font)->MeasureString(s)) / 64.0;
  return (*font)->NewText(s, (static_cast<double>(kWidth) - w) / 2, y);
}

grevel::scene::Scene TitleScene() {
  grevel::scene::Scene s;
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) {
    // A deep tissue red, darkening towards the bottom, under the name.
    auto bg = std::make_shared<grevel::render::Image>(static_cast<int>(kWidth), static_cast<int>(kHeight));
    for (int y = 0; y < bg->height; y++) {
      double t = static_cast<double>(y) / bg->height;
      auto shade = [&](double top, double bottom) { return static_cast<uint8_t>(top + (bottom - top) * t); };
      grevel::render::Pixel p{shade(58, 14), shade(10, 3), shade(22, 8), 255};
      for (int x = 0; x < bg->width; x++) bg->Set(x, y, p);
    }
    (void)ctx->DrawStack->Draw(grevel::render::NewSprite(0, 0, bg), {0});
    if (auto t = CentredText("Corvalinth", 140, {240, 214, 196, 255}, 400))
      (void)ctx->DrawStack->Draw(t, {1});
    if (auto t = CentredText("Three factions fight inside a living body", 36, {200, 150, 150, 255}, 580)) {
      (void)ctx->DrawStack->Draw(t, {1});
    }
    if (auto t = CentredText("Press Escape to leave", 28, {170, 120, 120, 255}, 940))
      (void)ctx->DrawStack->Draw(t, {1});
    grevel::window::Window* w = ctx->Window;
    grevel::event::GlobalBind<grevel::key::Event>(*ctx->Handler, grevel::key::Down(0x29),
                                                  [w](grevel::key::Event) {
                                                    w->Quit();
                                                    return grevel::event::ResponseKeep;
                                                  });
  };
  s.End = grevel::scene::GoTo("title");
  return s;
}

}  // namespace

int main() {
  // A settings file that cannot be read keeps the defaults; the game still starts.
  if (auto r = corv::settings::Load(); !r) {
    std::fprintf(stderr, "corvalinth: settings: %s\n", r.error().Message().c_str());
  }
  bool fullscreen = corv::settings::Get().Fullscreen;
  if (auto r = grevel::AddScene("title", TitleScene()); !r) {
    std::fprintf(stderr, "corvalinth: %s\n", r.error().Message().c_str());
    return 1;
  }
  auto err = grevel::Init("title", [fullscreen](grevel::Config& c) -> base::Result<void> {
    c.Screen.Width = kWidth;
    c.Screen.Height = kHeight;
    c.Screen.Scale = 1;
    c.Title = "Corvalinth";
    c.Fullscreen = fullscreen;
    return base::Ok();
  });
  if (!err) {
    std::fprintf(stderr, "corvalinth: %s\n", err.error().Message().c_str());
    return 1;
  }
  return 0;
}
