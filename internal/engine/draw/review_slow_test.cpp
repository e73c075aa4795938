// Review pictures of the draw stacks, written into the build folder for a person to look at: a
// full-screen battlefield and a banner in the HUD font over glows. The checks are only what a
// glance would confirm.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/png_write.h"
#include "internal/engine/draw/testscene_test.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;

void write(const Image& img, const std::string& name) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      gr::Color c = gr::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  std::filesystem::create_directories("review");
  ASSERT_TRUE(base::WritePNG("review/" + name, img.width, img.height, px.data()).ok());
}

TEST(DrawReview, FullScreenBattlefield) {
  auto scene = testscene::build(1920, 1080, 300, 200, 160);
  const Image frame = testscene::drawFrame(scene, 1920, 1080, 300, 200);
  write(frame, "draw_battlefield.png");
  EXPECT_EQ(frame.At(5, 5).a, 255);
}

TEST(DrawReview, BannerAndGlows) {
  auto stack = gr::NewDrawStack(NewDrawStack());
  auto banner = newPanel(50, stack);
  auto font = hudFont({255, 225, 160, 255}, 44);
  ASSERT_TRUE(font.ok());
  banner->show("victory", 80, 60, 480, 120, [&](Image& img) {
    rect(img, 0, 0, img.width, img.height, {20, 14, 24, 210});
    rect(img, 0, 0, img.width, 3, {220, 170, 90, 255});
    rect(img, 0, img.height - 3, img.width, 3, {220, 170, 90, 255});
    for (int k = 0; k < 3; ++k) {
      Image glow = radialGlowImage(90, {255, static_cast<uint8_t>(150 + 40 * k), 80, 255});
      blendOver(img, glow, 20 + k * 160, 15);
    }
    auto text = (*font)->NewText("VICTORY", 120, 30);
    text->Draw(img, 0, 0);
  });
  Image frame(640, 240);
  frame.Fill({60, 30, 34, 255});
  stack->PreDraw();
  stack->DrawToScreen(frame, {0, 0}, 640, 240);
  write(frame, "draw_banner.png");
  EXPECT_NE(frame.At(90, 70), (gr::Pixel{60, 30, 34, 255}));
}

}  // namespace
}  // namespace corv::draw
