// The whole draw stack on a 640 × 360 scene, compared pixel for pixel with the committed
// picture. To renew it, run with CORV_UPDATE_GOLDEN=1 and look at the new picture first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/png_write.h"
#include "grevel/render/decode.h"
#include "internal/engine/draw/testscene_test.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;

std::vector<uint8_t> straight(const Image& img) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      gr::Color c = gr::Unpremultiply(img.At(x, y));
      out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
  return out;
}

TEST(DrawGolden, SceneMatches) {
  auto scene = testscene::build(640, 360, 40, 20, 14);
  const Image frame = testscene::drawFrame(scene, 640, 360, 40, 20);
  const std::vector<uint8_t> px = straight(frame);
  std::filesystem::create_directories("review");
  ASSERT_TRUE(base::WritePNG("review/draw_scene.png", frame.width, frame.height, px.data()).ok());

  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / "scene.png").string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    ASSERT_TRUE(base::WritePNG(golden, frame.width, frame.height, px.data()).ok());
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << golden;
  auto decoded = gr::DecodePNG(in);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  const Image want = gr::ToImage(std::move(*decoded));
  ASSERT_EQ(want.width, frame.width);
  ASSERT_EQ(want.height, frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.At(x, y) != want.At(x, y) && differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(differing, 0);
  // The scene covers every pixel with opaque ground, so the picture survives the PNG round trip.
  for (int y = 0; y < frame.height; y += 7)
    for (int x = 0; x < frame.width; x += 7) ASSERT_EQ(frame.At(x, y).a, 255) << x << "," << y;
}

}  // namespace
}  // namespace corv::draw
