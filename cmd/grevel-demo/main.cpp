// The engine's demo: a test pattern, a moving sprite, text showing the last key and mouse
// record, F11 for full screen, and the debug console on standard input and output ("help").
//
// The logical screen is 640 × 480 shown at scale 1.5 and kept at 4:3: a window of another
// shape shows black bars. The sprite is registered for the console as "sprite" ("fade sprite
// 100").
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "grevel/debugtools/renderable.h"
#include "grevel/event/bus.h"
#include "grevel/init.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/font.h"
#include "grevel/render/sprite.h"
#include "grevel/task/pool.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// Seven colour bars and a dark grey one over the top two thirds (so the black bars of a
// letterboxed window stand apart), a grey ramp under them.
std::shared_ptr<const grevel::render::Image> TestPattern() {
  static const grevel::render::Pixel bars[8] = {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
                                                {0, 255, 0, 255},     {255, 0, 255, 255}, {255, 0, 0, 255},
                                                {0, 0, 255, 255},     {64, 64, 64, 255}};
  auto img = std::make_shared<grevel::render::Image>(kW, kH);
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) {
      if (y < kH * 2 / 3) {
        img->Set(x, y, bars[x * 8 / kW]);
      } else {
        auto g = static_cast<uint8_t>(x * 255 / (kW - 1));
        img->Set(x, y, {g, g, g, 255});
      }
    }
  }
  return img;
}

std::shared_ptr<grevel::render::Text> Label(double x, double y, const std::string& s) {
  auto gen = grevel::render::DefaultFontGenerator;
  gen.Size = 16;
  gen.Color = grevel::render::UniformColor({255, 255, 255, 255});
  auto font = gen.Generate();
  if (!font) return nullptr;
  return (*font)->NewText(s, x, y);
}

grevel::scene::Scene DemoScene() {
  grevel::scene::Scene s;
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) {
    (void)ctx->DrawStack->Draw(grevel::render::NewSprite(0, 0, TestPattern()), {0});
    auto box = grevel::render::NewColorBoxM(32, 32, {255, 128, 0, 255});
    box->SetPos(0, 360);
    (void)ctx->DrawStack->Draw(box, {1});
    grevel::debugtools::RegisterDebugRenderable("sprite", box);
    auto title = Label(10, 400, "grevel demo: F11 full screen, console on standard input");
    auto keyText = Label(10, 425, "key: none");
    auto mouseText = Label(10, 450, "mouse: none");
    for (auto& t : {title, keyText, mouseText}) {
      if (t) (void)ctx->DrawStack->Draw(t, {2});
    }
    auto& h = *ctx->Handler;
    grevel::window::Window* w = ctx->Window;
    auto full = std::make_shared<std::atomic<bool>>(false);
    grevel::event::GlobalBind<grevel::key::Event>(
        h, grevel::key::AnyDown, [keyText, w, full](grevel::key::Event e) {
          if (keyText) {
            keyText->SetString(fmt::format("key: rune {} code 0x{:02X} modifiers {} direction {}", e.Rune,
                                           e.Code, e.Modifiers, e.Direction));
          }
          if (e.Code == 0x44) {  // F11
            bool on = !full->load();
            if (w->SetFullScreen(on).ok()) full->store(on);
          }
          return grevel::event::ResponseKeep;
        });
    for (auto id :
         {grevel::mouse::Press, grevel::mouse::Release, grevel::mouse::ScrollUp, grevel::mouse::ScrollDown}) {
      grevel::event::GlobalBind<grevel::mouse::EventPtr>(h, id, [mouseText](grevel::mouse::EventPtr e) {
        if (e && mouseText) {
          mouseText->SetString(
              fmt::format("mouse: {:.0f}, {:.0f} button {}", e->X(), e->Y(), static_cast<int>(e->Button)));
        }
        return grevel::event::ResponseKeep;
      });
    }
    // The sprite walks to and fro until the scene ends.
    auto done = ctx->Done();
    grevel::task::Go([box, done] {
      double x = 0, dx = 3;
      while (!done.WaitFor(std::chrono::milliseconds(16))) {
        x += dx;
        if (x < 0 || x > kW - 32) dx = -dx, x += 2 * dx;
        box->SetPos(x, 360);
      }
    });
  };
  s.End = grevel::scene::GoTo("demo");
  return s;
}

}  // namespace

int main() {
  if (auto r = grevel::AddScene("demo", DemoScene()); !r) {
    std::fprintf(stderr, "grevel-demo: %s\n", r.error().Message().c_str());
    return 1;
  }
  auto& win = grevel::DefaultWindow();
  win.UseAspectRatio = true;
  win.aspectRatio = static_cast<double>(kW) / kH;
  auto err = grevel::Init("demo", [](grevel::Config& c) -> base::Result<void> {
    c.Screen.Width = kW;
    c.Screen.Height = kH;
    c.Screen.Scale = 1.5;
    c.Title = "grevel demo";
    c.EnableDebugConsole = true;
    return base::Ok();
  });
  if (!err) {
    std::fprintf(stderr, "grevel-demo: %s\n", err.error().Message().c_str());
    return 1;
  }
  return 0;
}
