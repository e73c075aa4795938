/*
 * Checks the stretch matrix by its numbers, then by the pixels it leaves on a testshell window,
 * and checks that the stub screen reports its error. The drawing test is one sequence: later steps
 * reuse the image, texture and window, and rely on what earlier steps painted or left blank.
 */
#include "grevel/shell/drawer/scale.h"

#include <gtest/gtest.h>

#include "grevel/shell/errscreen/stub.h"
#include "grevel/shell/testshell/testshell.h"

namespace grevel::shell::drawer {
namespace {

using screen::Rect2;

TEST(ScaleMatrix, Cases) {
  struct Case {
    const char* name;
    Rect2 dr, sr;
    screen::Affine want;
  };
  // In the letterbox case 1080 rows fill 781 - 218 = 563, so the vertical scale differs slightly
  // from the horizontal 1000/1920.
  const Case cases[] = {
      {"identity", {{0, 0}, {640, 480}}, {{0, 0}, {640, 480}}, {1, 0, 0, 0, 1, 0}},
      {"same size elsewhere", {{10, 20}, {110, 70}}, {{10, 20}, {110, 70}}, {1, 0, 0, 0, 1, 0}},
      {"double, moved", {{100, 50}, {300, 250}}, {{0, 0}, {100, 100}}, {2, 0, 100, 0, 2, 50}},
      {"source offset", {{0, 0}, {100, 100}}, {{50, 50}, {100, 100}}, {2, 0, -100, 0, 2, -100}},
      {"letterbox band",
       {{0, 218}, {1000, 781}},
       {{0, 0}, {1920, 1080}},
       {1000.0 / 1920.0, 0, 0, 0, 563.0 / 1080.0, 218}},
  };
  for (const auto& c : cases) {
    auto m = ScaleMatrix(c.dr, c.sr);
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(m[i], c.want[i]) << c.name << " a" << i;
  }
}

TEST(Scale, StretchesATextureOntoTheWindow) {
  testshell::Screen s;
  auto w = *s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(8, 8)}));
  auto img = *s.NewImage({2, 2});
  img->RGBA().Set(0, 0, {255, 0, 0, 255});
  img->RGBA().Set(1, 0, {0, 255, 0, 255});
  img->RGBA().Set(0, 1, {0, 0, 255, 255});
  img->RGBA().Set(1, 1, {255, 255, 255, 255});
  auto tex = *s.NewTexture({2, 2});
  tex->Upload({0, 0}, *img, img->Bounds());
  // Two texels stretched over four pixels give each texel a 2 by 2 block: columns 2 and 3 show the
  // left texel, 4 and 5 the right.
  w->Scale({{2, 2}, {6, 6}}, *tex, tex->Bounds(), screen::Src, {});
  auto tw = s.LastWindow();
  EXPECT_EQ(tw->PixelAt(2, 2), (render::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(tw->PixelAt(3, 3), (render::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(tw->PixelAt(4, 3), (render::Pixel{0, 255, 0, 255}));
  EXPECT_EQ(tw->PixelAt(3, 5), (render::Pixel{0, 0, 255, 255}));
  EXPECT_EQ(tw->PixelAt(5, 5), (render::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(tw->PixelAt(1, 1), (render::Pixel{}));  // outside dr: untouched
  EXPECT_EQ(tw->PixelAt(6, 6), (render::Pixel{}));

  // An operator other than Over and Src draws nothing and reports nothing.
  img->RGBA().Fill({9, 9, 9, 255});
  // The texture has its own pixels, so a changed image must be uploaded again before a draw can
  // show it.
  tex->Upload({0, 0}, *img, img->Bounds());
  // This matrix covers the full window, so (0, 0), still blank after the first stretch, would show
  // the new colour if operator 2 drew.
  w->Draw(ScaleMatrix({{0, 0}, {8, 8}}, tex->Bounds()), *tex, tex->Bounds(), 2, {});
  EXPECT_EQ(tw->PixelAt(0, 0), (render::Pixel{}));

  // Over blends a half-transparent source onto what is there.
  img->RGBA().Fill({0, 0, 128, 128});
  tex->Upload({0, 0}, *img, img->Bounds());
  w->Scale({{2, 2}, {6, 6}}, *tex, tex->Bounds(), screen::Over, {});
  // The source is premultiplied, so it is added as it is to the red pixel scaled by its remaining
  // alpha: 255 * (255 - 128) / 255 = 127 red, 128 blue, and alpha 128 + 127 = 255.
  EXPECT_EQ(tw->PixelAt(2, 2), (render::Pixel{127, 0, 128, 255}));
}

TEST(ErrScreen, EveryOperationFailsWithItsError) {
  auto s = errscreen::Stub(base::Error("no display"));
  auto img = s->NewImage({1, 1});
  auto tex = s->NewTexture({1, 1});
  auto win = s->NewWindow(screen::NewWindowGenerator({screen::Dimensions(1, 1)}));
  // The asserts stop the test before error() is read from a result that holds a value.
  ASSERT_FALSE(img.ok());
  ASSERT_FALSE(tex.ok());
  ASSERT_FALSE(win.ok());
  EXPECT_EQ(img.error().Message(), "no display");
  EXPECT_EQ(tex.error().Message(), "no display");
  EXPECT_EQ(win.error().Message(), "no display");
}

}  // namespace
}  // namespace grevel::shell::drawer
