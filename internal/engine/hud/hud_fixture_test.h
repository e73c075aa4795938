// The fixture the HUD's tests and review pictures share: a HUD (or a test's subclass of it) on a
// window and a draw stack of its own over an empty world, the screen stack drawn as the draw loop
// draws it, and review pictures written with straight alpha.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud::hudtest {

// A window of sw × sh with a draw stack of its own, a world of ww × wh with player 0, and one H for
// the local player of race on them.
template <class H = HUD>
struct screen {
  explicit screen(unit::Race race = unit::Race::Rivuziva, int sw = 1920, int sh = 1080, int ww = 4000,
                  int wh = 3000)
      : win(sw, sh), world(world::NewSized(ww, wh)), ctx(std::make_shared<grevel::scene::Context>()) {
    world->EnsurePlayer(0);
    ctx->Window = &win;
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hud = std::make_shared<H>(ctx, *world, race);
  }

  // The screen stack as the draw loop draws it over an opaque backdrop standing in for the match.
  Image drawn(grevel::render::Pixel backdrop) const {
    const int w = static_cast<int>(win.Bounds().X()), h = static_cast<int>(win.Bounds().Y());
    Image img(w, h);
    img.Fill(backdrop);
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(img, {0, 0}, w, h);
    return img;
  }

  scenetest::FakeWindow win;
  std::unique_ptr<world::World> world;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<H> hud;
};

// Writes a premultiplied picture to review/<name> as a PNG with straight alpha.
inline void writeReview(const Image& img, const std::string& name) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const grevel::render::Color c = grevel::render::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  std::filesystem::create_directories("review");
  ASSERT_TRUE(base::WritePNG("review/" + name, img.width, img.height, px.data()).ok()) << name;
}

}  // namespace corv::hud::hudtest
