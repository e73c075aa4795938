/*
 * Checks when a panel paints, republishes or does nothing, how its three buffers rotate, and the
 * pixels of the shared painting routines. The panel tests compare frame and picture pointers: an
 * equal frame means nothing was published, and an equal picture in a new frame means only the
 * position changed. A counter in the fixture's painter tells repaints from calls that were
 * answered without painting.
 */
#include "internal/engine/draw/panel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/engine/draw/heap.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;
using gr::Pixel;

// The stack is declared before the panel because member initialisers run in declaration order and
// newPanel needs it. The painter leaves non-zero bytes in each picture it fills, so a reused
// buffer that was not cleared would fail its zero check at the next repaint.
struct PanelFixture : ::testing::Test {
  std::shared_ptr<gr::DrawStack> stack = gr::NewDrawStack(NewDrawStack());
  std::unique_ptr<panel> p = newPanel(40, stack);
  int paints = 0;
  std::function<void(Image&)> painter = [this](Image& img) {
    ++paints;
    for (uint8_t b : img.pix) EXPECT_EQ(b, 0) << "the painter always gets a transparent picture";
    img.Fill({10, 20, 30, 255});
  };
};

TEST_F(PanelFixture, SitsOnTheScreenStack) {
  stack->PreDraw();
  auto* screen = dynamic_cast<drawHeap*>(stack->LayerAt(2).get());
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->Len(), 1u);
  EXPECT_EQ(screen->At(0).get(), p->sprite().get());
  EXPECT_EQ(p->sprite()->GetLayer(), 40);
}

TEST_F(PanelFixture, SameKeyPaintsOnceAndAMoveOnlyRepublishes) {
  EXPECT_TRUE(p->show("a", 5, 6, 20, 10, painter));
  auto first = p->sprite()->frame();
  EXPECT_FALSE(p->show("a", 5, 6, 20, 10, painter));
  EXPECT_EQ(p->sprite()->frame(), first) << "nothing published";
  EXPECT_FALSE(p->show("a", 7, 8, 20, 10, painter));
  auto moved = p->sprite()->frame();
  EXPECT_NE(moved, first);
  EXPECT_EQ(moved->img, first->img);
  EXPECT_EQ(moved->x, 7);
  EXPECT_EQ(paints, 1);
}

TEST_F(PanelFixture, NewKeyOrSizeRepaints) {
  EXPECT_TRUE(p->show("a", 0, 0, 20, 10, painter));
  // Same key, one pixel wider: the size alone must force the repaint.
  EXPECT_TRUE(p->show("a", 0, 0, 21, 10, painter));
  EXPECT_EQ(p->sprite()->GetDims(), (grevel::intgeom::Point2{21, 10}));
  EXPECT_TRUE(p->show("b", 0, 0, 21, 10, painter));
  EXPECT_EQ(paints, 3);
}

TEST_F(PanelFixture, EmptySizeRepaintsEveryTime) {
  // For 0 × 5 the stored picture is 1 × 5, so the second identical request still differs from it
  // and paints again.
  for (auto [w, h] : {std::pair{0, 5}, {0, 5}, {-2, -2}, {-2, -2}}) {
    EXPECT_TRUE(p->show("k", 0, 0, w, h, painter)) << w << "x" << h;
    EXPECT_EQ(p->sprite()->GetDims(), (grevel::intgeom::Point2{1, std::max(h, 1)}));
  }
  EXPECT_EQ(paints, 4);
}

TEST_F(PanelFixture, HideThenShowRepaints) {
  ASSERT_TRUE(p->show("a", 3, 4, 8, 8, painter));
  p->hide();
  auto hidden = p->sprite()->frame();
  EXPECT_EQ(hidden->img, nullptr);
  EXPECT_EQ(hidden->x, 3);
  p->hide();
  EXPECT_EQ(p->sprite()->frame(), hidden) << "a second hide publishes nothing";
  // The key equals the one shown before hiding, yet hide has replaced both the remembered key and
  // the picture, so a repaint is due.
  EXPECT_TRUE(p->show("a", 3, 4, 8, 8, painter));
  EXPECT_EQ(paints, 2);
}

TEST_F(PanelFixture, RepaintsRotateThroughThreeBuffers) {
  std::vector<const Image*> used;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(p->show("k" + std::to_string(i), 0, 0, 8, 8, painter));
    // Raw pointers are kept on purpose: a shared pointer would hold the lease, and the fourth
    // repaint would then get a fresh picture instead of the first buffer.
    used.push_back(p->sprite()->frame()->img.get());
  }
  EXPECT_EQ(used[3], used[0]);
  EXPECT_NE(used[0], used[1]);
  EXPECT_NE(used[1], used[2]);
  // Four repaints advance the index 0, 1, 2, 0 and leave it at 1.
  EXPECT_EQ(p->next(), 1);
}

TEST_F(PanelFixture, HeldBufferIsNeverRepainted) {
  ASSERT_TRUE(p->show("k0", 0, 0, 8, 8, painter));
  // A slow draw still holds the first picture.
  std::shared_ptr<const Image> held = p->sprite()->frame()->img;
  // A copy of the pixels, since comparing the held picture with itself would show nothing. The
  // last painter uses another colour so that an overwrite would be visible.
  const Image copy = *held;
  ASSERT_TRUE(p->show("k1", 0, 0, 8, 8, painter));
  ASSERT_TRUE(p->show("k2", 0, 0, 8, 8, painter));
  ASSERT_TRUE(p->show("k3", 0, 0, 8, 8, [](Image& img) { img.Fill({1, 1, 1, 1}); }));
  EXPECT_NE(p->sprite()->frame()->img, held);
  EXPECT_EQ(*held, copy);
}

TEST(Rect, ClipsAndStoresPremultiplied) {
  Image img(6, 4);
  img.Fill({9, 9, 9, 9});
  // Clipped to the 6 × 4 picture, this covers columns 0 to 1 and rows 2 to 3. The pixels at (2, 3)
  // and (0, 1) lie just outside and must keep their old value.
  rect(img, -2, 2, 4, 5, {255, 128, 0, 128});
  const Pixel want{128, 64, 0, 128};  // 255·128/255, 128·128/255 = 64.25, 0
  EXPECT_EQ(img.At(0, 2), want);
  EXPECT_EQ(img.At(1, 3), want);
  EXPECT_EQ(img.At(2, 3), (Pixel{9, 9, 9, 9}));
  EXPECT_EQ(img.At(0, 1), (Pixel{9, 9, 9, 9}));
  // A fill with alpha 0 must clear the pixel, because rect replaces and does not blend.
  rect(img, 4, 0, 2, 1, {255, 255, 255, 0});
  EXPECT_EQ(img.At(5, 0), (Pixel{}));
  rect(img, 0, 0, 0, 3, {255, 255, 255, 255});
  rect(img, 0, 0, 3, -1, {255, 255, 255, 255});
  EXPECT_EQ(img.At(0, 0), (Pixel{9, 9, 9, 9}));
}

TEST(RadialGlow, TinySizesGiveTwoByTwo) {
  for (int size : {0, 1, -4}) {
    Image g = radialGlowImage(size, {255, 255, 255, 200});
    ASSERT_EQ(g.width, 2);
    ASSERT_EQ(g.height, 2);
    const uint8_t a = static_cast<uint8_t>(std::pow(1 - std::sqrt(0.5), 2) * 200);
    EXPECT_EQ(a, static_cast<uint8_t>(0.0858 * 200));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(g.At(x, y), (Pixel{a, a, a, a}));
  }
  Image big = radialGlowImage(40, {255, 0, 0, 255});
  EXPECT_EQ(big.At(0, 0), (Pixel{}));
  // Pixel (20, 20) is half a pixel off the centre on both axes, so its distance is about 0.035 and
  // its alpha 237.
  EXPECT_GT(big.At(20, 20).a, 200);
  auto s = radialGlow(10, {0, 255, 0, 255});
  EXPECT_EQ(s->GetRGBA()->width, 10);
}

TEST(HudFont, BoldFaceAtTheGivenSize) {
  auto f = hudFont({255, 255, 255, 255}, 28);
  ASSERT_TRUE(f.ok());
  // hudFont can also succeed through its fallback to the default font, so the size and the raw
  // face are checked as well.
  EXPECT_EQ((*f)->Generator().Size, 28);
  EXPECT_FALSE((*f)->Generator().RawFile.empty());
  EXPECT_GT((*f)->MeasureString("VICTORY"), 0);
}

}  // namespace
}  // namespace corv::draw
