#include "internal/engine/hud/hud.h"

#include <gtest/gtest.h>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

TEST(HUDSmoke, MakesAndUpdates) {
  auto w = world::NewSized(4000, 3000);
  w->EnsurePlayer(0);
  scenetest::FakeWindow win(1920, 1080);
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->Window = &win;
  ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
  auto h = NewHUD(ctx, *w, unit::Race::Rivuziva);
  for (int i = 0; i < 3; ++i) h->Update(*w, w->Players[0], {}, 0, 0, 1920, 1080, 1.0 / 60);
  EXPECT_EQ(h->Frame(), 3);
}

}  // namespace
}  // namespace corv::hud
