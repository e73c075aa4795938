// A small scene drawn headless through a three-layer stack, written out as a PNG for review and
// compared pixel for pixel with the committed golden picture.
//
// To refresh the golden after a deliberate change in drawing, run this test with
// CORV_UPDATE_GOLDEN=1 and look at the new picture before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/png_write.h"
#include "grevel/render/decode.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/mod/mod.h"
#include "grevel/render/sprite.h"

namespace grevel::render {
namespace {

// A disc with a soft one-pixel rim in a straight colour.
std::shared_ptr<Image> Disc(int size, Color c) {
  auto img = std::make_shared<Image>(size, size);
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
      double cover = std::clamp(r - d, 0.0, 1.0);
      img->SetColor(x, y, Color{c.r, c.g, c.b, static_cast<uint8_t>(std::lround(c.a * cover))});
    }
  return img;
}

// A vertical gradient bar, opaque at the top and fading out at the bottom.
std::shared_ptr<Image> Bar(int w, int h, Color c) {
  auto img = std::make_shared<Image>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img->SetColor(x, y, Color{c.r, c.g, c.b, static_cast<uint8_t>(255 - y * 255 / h)});
  return img;
}

Image DrawScene() {
  // World-space ground: a composite of tiles.
  auto ground = NewCompositeR();
  // World-space things, ordered by layer.
  auto world = NewDynamicHeap();
  // Screen-space interface.
  auto hud = NewStaticHeap();
  DrawStack stack({ground, world, hud});

  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 5; ++tx) {
      bool dark = (tx + ty) % 2 == 0;
      auto tile = NewColorBoxR(48, 48, dark ? Color{40, 70, 50, 255} : Color{60, 95, 70, 255});
      tile->SetPos(tx * 48, ty * 48);
      (void)stack.Draw(tile, {0});
    }

  auto red = NewSprite(70.7, 40.2, Disc(28, Color{210, 40, 40, 255}));
  auto blue = NewSprite(86, 52, Disc(28, Color{40, 80, 220, 255}));
  auto glass = NewSprite(60, 58, Disc(36, Color{250, 250, 120, 110}));
  auto bar = NewSprite(130, 30, Bar(10, 40, Color{255, 160, 0, 255}));
  auto turned = NewSprite(150, 90, Bar(10, 30, Color{200, 0, 200, 255}));
  turned->Modify({mod::Rotate90}).Filter({mod::Fade(96)});
  auto offscreen = NewSprite(900, 900, Disc(20, Color{255, 255, 255, 255}));
  auto withdrawn = NewSprite(100, 100, Disc(20, Color{255, 255, 255, 255}));
  (void)stack.Draw(blue, {1, 2});
  (void)stack.Draw(red, {1, 1});
  (void)stack.Draw(glass, {1, 5});
  (void)stack.Draw(bar, {1, 3});
  (void)stack.Draw(turned, {1, 4});
  (void)stack.Draw(offscreen, {1, 1});
  (void)stack.Draw(withdrawn, {1, 9});

  auto panel = NewColorBoxR(160, 22, Color{10, 10, 20, 180});
  panel->SetPos(0, 98);
  auto icon = NewSprite(6, 101, Disc(16, Color{120, 220, 255, 255}));
  (void)stack.Draw(panel, {2, 0});
  (void)stack.Draw(icon, {2, 1});

  Image frame(160, 120);
  const intgeom::Point2 view{40, 20};
  stack.PreDraw();
  stack.DrawToScreen(frame, view, frame.width, frame.height);
  // A second frame after a withdrawal: the earlier frame is painted over completely.
  withdrawn->Undraw();
  stack.PreDraw();
  frame.Fill(Pixel{});
  stack.DrawToScreen(frame, view, frame.width, frame.height);
  return frame;
}

std::vector<uint8_t> Straight(const Image& img) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      Color c = Unpremultiply(img.At(x, y));
      out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
  return out;
}

TEST(SceneTest, HeadlessFrameMatchesTheGolden) {
  const Image frame = DrawScene();
  const std::vector<uint8_t> straight = Straight(frame);

  std::filesystem::create_directories("review");
  ASSERT_TRUE(base::WritePNG("review/render_scene.png", frame.width, frame.height, straight.data()).ok());

  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / "scene_golden.png").string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(base::WritePNG(golden, frame.width, frame.height, straight.data()).ok());
  }

  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << golden;
  auto decoded = DecodePNG(in);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  const Image want = ToImage(std::move(*decoded));
  ASSERT_EQ(want.width, frame.width);
  ASSERT_EQ(want.height, frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.At(x, y) != want.At(x, y) && differing++ < 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " differs from the golden";
      }
  EXPECT_EQ(differing, 0);

  // Spot checks that say what the scene is meant to show, independent of the golden.
  EXPECT_EQ(frame.At(0, 0), (Pixel{40, 70, 50, 255})) << "ground tile under the view's corner";
  EXPECT_EQ(frame.At(60, 60).a, 255);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) ASSERT_EQ(frame.At(x, y).a, 255) << x << "," << y;
}

}  // namespace
}  // namespace grevel::render
