// The light pass on a small scene, compared pixel for pixel with the committed picture. To renew
// it, run with CORV_UPDATE_GOLDEN=1 and look at the new picture (review/fx_light.png) first.
#include <gtest/gtest.h>

#include <fstream>

#include "grevel/render/decode.h"
#include "internal/engine/fx/fxscene_test.h"

namespace corv::fx {
namespace {

TEST(FxGolden, LightSceneMatches) {
  const Image frame = fxscene::lightScene();
  ASSERT_TRUE(fxscene::writeReview(frame, "fx_light.png"));
  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / "light.png").string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    const std::vector<uint8_t> px = fxscene::straight(frame);
    ASSERT_TRUE(base::WritePNG(golden, frame.width, frame.height, px.data()).ok());
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << golden;
  auto decoded = grevel::render::DecodePNG(in);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  const Image want = grevel::render::ToImage(std::move(*decoded));
  ASSERT_EQ(want.width, frame.width);
  ASSERT_EQ(want.height, frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.At(x, y) != want.At(x, y) && differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace corv::fx
