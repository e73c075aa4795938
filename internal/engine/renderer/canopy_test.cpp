/*
 * Checks the fade steps, the painted pixels and the sprites Sync leaves behind. The pixel test
 * calls canopyImage directly at points whose thread or sheet coverage follows from the geometry;
 * the sprite tests read back published frames and cached pictures.
 */
#include "internal/engine/renderer/canopy.h"

#include <gtest/gtest.h>

#include "internal/engine/draw/heap.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

// A stack of its own keeps the test's sprites off the main draw stack.
std::shared_ptr<grevel::scene::Context> sceneWithStack() {
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  return ctx;
}

TEST(CanopyRenderer, FadeSteps) {
  // 2.25, 1.5 and 0.75 sit exactly on step edges, where ceil must not move up a step.
  const struct {
    double left;
    int fade;
  } cases[] = {{100, 4}, {3, 4}, {2.9, 4}, {2.25, 3}, {1.5, 2}, {0.75, 1}, {0.1, 1}, {0, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(canopyFade(c.left), c.fade) << c.left;
}

TEST(CanopyRenderer, RadiusTruncatesAndPlacesOnTheCentre) {
  CanopyRenderer r(sceneWithStack());
  // Radius 40.9 is cut to 40, so the corner lands at 300 - 40 = 260 and 200 - 40 = 160; owner 1 is
  // not viewer 0, hence dense.
  const world::Canopy c{300, 200, 40.9, 1, 10};
  r.Sync(std::span(&c, 1), 0);
  ASSERT_EQ(r.sprites().size(), 1u);
  const auto f = r.sprites()[0]->frame();
  ASSERT_TRUE(f->img);
  EXPECT_EQ(f->img->width, 80);
  EXPECT_EQ(f->img->height, 80);
  EXPECT_DOUBLE_EQ(f->x, 260);
  EXPECT_DOUBLE_EQ(f->y, 160);
  EXPECT_TRUE(r.pictures().contains(canopyKey{40, true, 4}));
}

TEST(CanopyImage, SheerOwnDenseOthersThreadsAtTheCentreAndFades) {
  const Image dense = canopyImage(40, true, 1);
  const Image sheer = canopyImage(40, false, 1);
  const Image faded = canopyImage(40, true, 0.75);
  // A sheet pixel: between two spokes and two rings.
  const gr::Pixel ds = dense.At(59, 43), ss = sheer.At(59, 43);
  ASSERT_GT(ss.a, 20);
  // Truncating the sheer alpha loses up to 1, which the ratio of 3.13 magnifies.
  EXPECT_NEAR(ds.a, ss.a * 0.94 / 0.3, 3.5);
  EXPECT_EQ(ss.r, 150 * ss.a / 255);  // sheet-coloured
  // Within 3.4 px of the centre every pixel is all thread.
  for (auto [x, y] : {std::pair{40, 40}, {38, 41}, {42, 37}}) {
    SCOPED_TRACE(x * 100 + y);
    const gr::Pixel dt = dense.At(x, y), st = sheer.At(x, y);
    // Half a thread gap at 3.4 px is 3.4 * pi / 18 = 0.59 px, within the 0.6 px of full coverage.
    EXPECT_NEAR(dt.a, st.a * 0.98 / 0.65, 2.5);
    EXPECT_EQ(dt.r, 244 * dt.a / 255);
    EXPECT_EQ(dt.g, 240 * dt.a / 255);
    EXPECT_EQ(dt.b, 255 * dt.a / 255);
  }
  EXPECT_NEAR(faded.At(59, 43).a, ds.a * 0.75, 1.5);
  EXPECT_EQ(dense.At(0, 0).a, 0);  // outside the disc
}

TEST(CanopyRenderer, SwappedCanopiesSwapPicturesAndSurplusGoesBlank) {
  CanopyRenderer r(sceneWithStack());
  std::vector<world::Canopy> list{{100, 100, 30, 0, 10}, {400, 300, 50, 2, 10}};
  r.Sync(list, 0);
  const auto a = r.sprites()[0]->frame(), b = r.sprites()[1]->frame();
  std::swap(list[0], list[1]);
  r.Sync(list, 0);
  // The same image pointer shows that the cached picture was reused, not repainted.
  EXPECT_EQ(r.sprites()[0]->frame()->img, b->img);
  EXPECT_EQ(r.sprites()[0]->frame()->x, b->x);
  EXPECT_EQ(r.sprites()[1]->frame()->img, a->img);
  EXPECT_EQ(r.sprites()[1]->frame()->y, a->y);
  EXPECT_EQ(r.pictures().size(), 2u);
  list.pop_back();
  r.Sync(list, 0);
  EXPECT_EQ(r.sprites().size(), 2u);
  EXPECT_FALSE(r.sprites()[1]->frame()->img);
}

}  // namespace
}  // namespace corv::renderer
