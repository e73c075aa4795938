// The golden check of the renderer's composed pictures: the picture is written under review/ for a
// person to look at, then compared pixel for pixel with its committed picture in testdata/. With
// CORV_UPDATE_GOLDEN=1 the committed picture is renewed first: look at the new one before
// committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/compose_test.h"

namespace corv::renderer::golden {

// An opaque picture (PNG keeps it exactly) against testdata/<goldenName>, written to
// review/<reviewName>. Reports the first five differing pixels.
inline void expectMatches(const Image& picture, const std::string& reviewName,
                          const std::string& goldenName) {
  std::filesystem::create_directories("review");
  ASSERT_TRUE(compose::write("review/" + reviewName, picture));
  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / goldenName).string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(compose::write(golden, picture));
  }
  auto want = draw::readPNG(golden);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden << ": " << want.error().Message();
  ASSERT_EQ(want->width, picture.width);
  ASSERT_EQ(want->height, picture.height);
  int differing = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      ASSERT_EQ(picture.At(x, y).a, 255) << "the composition is opaque, so PNG keeps it exactly";
      if (picture.At(x, y) != want->At(x, y) && differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(differing, 0);
}

}  // namespace corv::renderer::golden
