/*
 * Checks the renderables by painting small solid pictures into small frames and reading single
 * pixels back. The expected values pin down the rounding of positions, the handling of negative
 * sizes, the premultiplied colour arithmetic and the rule that a shared picture is not repainted
 * by Filter or Modify. Containers are tested with the same two sprites in both, which shows that
 * drawing through a parent leaves a member's own position alone.
 */
#include "grevel/render/sprite.h"

#include <gtest/gtest.h>

#include <cmath>

#include "grevel/render/mod/mod.h"

namespace grevel::render {
namespace {

std::shared_ptr<Image> Solid(int w, int h, Pixel p) {
  auto img = std::make_shared<Image>(w, h);
  img->Fill(p);
  return img;
}

// The top-left painted pixel of a frame, or (-1, -1).
std::pair<int, int> FirstPainted(const Image& img) {
  // Rows are scanned from the top and each row from the left; a nonzero alpha counts as painted.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y).a != 0) return {x, y};
  return {-1, -1};
}

TEST(SpriteTest, DrawTruncatesPositionPlusOffsetTowardsZero) {
  struct Case {
    double x, y, xOff, yOff;
    std::pair<int, int> want;
  };
  // The offset joins before truncation: -0.9 + 2 is 1.1 and lands at 1, and 5.5 - 0.6 is 4.9 and
  // lands at 4. NaN and 1e300 have no pixel position, so the frame stays blank.
  const Case cases[] = {
      {10.9, 3.2, 0, 0, {10, 3}},        {-0.5, 0, 0, 0, {0, 0}},    {-0.9, -0.9, 2, 2, {1, 1}},
      {5.5, 5.5, -0.6, 0.6, {4, 6}},     {-1.5, 0, 0, 0, {0, 0}},  // clipped: column -1 is off the frame
      {std::nan(""), 0, 0, 0, {-1, -1}}, {1e300, 0, 0, 0, {-1, -1}},
  };
  for (const Case& c : cases) {
    Image frame(20, 20);
    auto s = NewSprite(c.x, c.y, Solid(2, 2, Pixel{255, 0, 0, 255}));
    s->Draw(frame, c.xOff, c.yOff);
    EXPECT_EQ(FirstPainted(frame), c.want) << c.x << "," << c.y;
  }
  // A sprite at -1.5 lands at -1: only its right column shows.
  Image frame(4, 2);
  NewSprite(-1.5, 0, Solid(2, 2, Pixel{255, 0, 0, 255}))->Draw(frame, 0, 0);
  EXPECT_EQ(frame.At(0, 0).a, 255);
  EXPECT_EQ(frame.At(1, 0).a, 0);
}

TEST(SpriteTest, DimensionsAndBounds) {
  EXPECT_EQ(NewSprite(0, 0, nullptr)->GetDims(), (intgeom::Point2{1, 1}));
  EXPECT_EQ(NewSprite(0, 0, Solid(7, 3, Pixel{}))->GetDims(), (intgeom::Point2{7, 3}));
  auto neg = NewEmptySprite(0, 0, -3, 2);
  EXPECT_EQ(neg->Bounds(), (intgeom::Rect2{{-3, 0}, {0, 2}}));
  // The maximum corner is reported, not the extent, so a picture three pixels wide that ends at x
  // = 0 has 0 here.
  EXPECT_EQ(neg->GetDims(), (intgeom::Point2{0, 2}));
  EXPECT_EQ(neg->At(-3, 0), Pixel{});
  neg->Set(-2, 1, Pixel{1, 1, 1, 1});
  EXPECT_EQ(neg->At(-2, 1), (Pixel{1, 1, 1, 1}));
  // Reading through GetRGBA shows that Set painted the held picture itself and not a copy.
  EXPECT_EQ(neg->GetRGBA()->At(-2, 1), (Pixel{1, 1, 1, 1}));
}

TEST(SpriteTest, ColorBoxStoresTranslucentColourUnblended) {
  auto box = NewColorBoxM(2, 2, Color{255, 255, 255, 128});
  // White at alpha 128 premultiplies to 255 * 128 / 255 = 128 in each channel. Blending would be a
  // different operation; the fill must store exactly this.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(box->At(x, y), (Pixel{128, 128, 128, 128}));
  EXPECT_EQ(box->X(), 0);
  EXPECT_EQ(box->GetLayer(), 0);
  EXPECT_EQ(NewColorBox(-2, 1, Color{0, 0, 0, 255})->Bounds(), (intgeom::Rect2{{-2, 0}, {0, 1}}));
}

TEST(SpriteTest, CopyIsIndependentInPixelsAndPosition) {
  auto s = NewSprite(4, 5, Solid(2, 2, Pixel{0, 0, 255, 255}));
  s->SetLayer(9);
  auto copy = std::static_pointer_cast<Sprite>(s->Copy());
  EXPECT_EQ(copy->X(), 4);
  EXPECT_EQ(copy->Y(), 5);
  EXPECT_EQ(copy->GetLayer(), 9);
  // Changing the copy's pixels and position, then reading the original, would expose any state the
  // two still share.
  copy->Set(0, 0, Pixel{255, 0, 0, 255});
  copy->ShiftX(10);
  EXPECT_EQ(s->At(0, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(s->X(), 4);
  EXPECT_EQ(NewSprite(0, 0, nullptr)->Copy()->GetRGBA(), nullptr);
}

TEST(SpriteTest, FilterAndModifyNeverRepaintASharedPicture) {
  auto shared = Solid(2, 1, Pixel{255, 0, 0, 255});
  std::shared_ptr<const Image> before = shared;
  auto a = NewSprite(0, 0, shared);
  auto b = NewSprite(0, 0, shared);
  // Fading by 255 takes the full alpha away, so the result equals a zero pixel.
  a->Filter({mod::Fade(255)});
  EXPECT_EQ(a->At(0, 0), Pixel{});
  EXPECT_EQ(b->At(0, 0), (Pixel{255, 0, 0, 255})) << "the other sprite keeps its picture";
  // Compares pointers, not pixels: b must still hold the very same picture object.
  EXPECT_EQ(b->GetRGBA(), before);
  // The 2 by 1 picture turns into 1 by 2, then the fade leaves 255 - 128 = 127 in red and alpha.
  // Chaining works because Modify returns the sprite.
  b->Modify({mod::Rotate90}).Filter({mod::Fade(128)});
  EXPECT_EQ(b->GetDims(), (intgeom::Point2{1, 2}));
  EXPECT_EQ(b->At(0, 0), (Pixel{127, 0, 0, 127}));
  EXPECT_EQ(before->At(0, 0), (Pixel{255, 0, 0, 255}));
}

TEST(RenderableTest, UndrawAndAbsentReadAsWithdrawn) {
  auto s = NewSprite(0, 0, nullptr);
  s->SetLayer(3);
  s->Undraw();
  EXPECT_EQ(s->GetLayer(), UndrawLayer);
  // A null renderable reports the same layer as an undrawn one, so callers can treat both alike.
  EXPECT_EQ(LayerOf(nullptr), UndrawLayer);
  LayeredPoint p = NewLayeredPoint(1, 2, 3);
  LayeredPoint q = p.Copy();
  q.ShiftY(5);
  EXPECT_EQ(p.Y(), 2);
  EXPECT_EQ(q.Y(), 7);
  EXPECT_EQ(q.GetLayer(), 3);
  EXPECT_EQ(p.GetDims(), (intgeom::Point2{1, 1}));
}

TEST(ColorBoxRTest, FillsItsRectangleWithAlphaOver) {
  auto box = NewColorBoxR(3, 2, Color{0, 0, 0, 128});
  // With the draw offset of 1, x is 2.7 and truncates to 2. The box then covers columns 2 to 4 and
  // rows 0 to 1, and the checks below sample both sides of its edges.
  box->SetPos(1.7, 0.2);
  Image frame(6, 4);
  frame.Fill(Pixel{255, 255, 255, 255});
  box->Draw(frame, 1, 0);
  EXPECT_EQ(box->GetDims(), (intgeom::Point2{3, 2}));
  EXPECT_EQ(frame.At(1, 0), (Pixel{255, 255, 255, 255}));
  // Black at alpha 128 lets 255 - 128 = 127 of the white through, while the alpha stays full.
  EXPECT_EQ(frame.At(2, 0), (Pixel{127, 127, 127, 255}));
  EXPECT_EQ(frame.At(4, 1), (Pixel{127, 127, 127, 255}));
  EXPECT_EQ(frame.At(5, 1), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(frame.At(2, 2), (Pixel{255, 255, 255, 255}));
}

TEST(ContainerTest, SwitchAndCompositeDrawMembersAtTheirOwnOffset) {
  auto red = NewSprite(1, 0, Solid(1, 1, Pixel{255, 0, 0, 255}));
  auto blue = NewSprite(0, 1, Solid(1, 1, Pixel{0, 0, 255, 255}));
  Switch sw({{"red", red}, {"blue", blue}}, "red");
  sw.SetPos(2, 2);
  EXPECT_EQ(sw.GetSub("blue"), blue);
  EXPECT_EQ(sw.GetSub("green"), nullptr);
  Image frame(6, 6);
  sw.Draw(frame, 0, 0);
  // The switch at (2, 2) plus the red sprite at (1, 0) gives (3, 2).
  EXPECT_EQ(frame.At(3, 2).r, 255);
  EXPECT_FALSE(sw.Set("green").ok());
  // A refused name must not disturb the current choice.
  EXPECT_EQ(sw.Get(), "red");
  ASSERT_TRUE(sw.Set("blue").ok());
  sw.Draw(frame, 0, 0);
  EXPECT_EQ(frame.At(2, 3).b, 255);

  CompositeM cm({red, blue});
  cm.SetPos(4, 4);
  ASSERT_EQ(cm.Len(), 2u);
  EXPECT_EQ(cm.Get(1), blue);
  Image f2(6, 6);
  cm.Draw(f2, 0, 0);
  // The composite at (4, 4) puts red at (5, 4) and blue at (4, 5), both in one draw.
  EXPECT_EQ(f2.At(5, 4).r, 255);
  EXPECT_EQ(f2.At(4, 5).b, 255);
}

}  // namespace
}  // namespace grevel::render
