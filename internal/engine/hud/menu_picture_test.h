// Test helpers of the overlays: a draw stack of their own, pictures flattened onto an opaque
// backdrop (as a player sees them over the match), written as PNG and compared with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/png_write.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::hud::testpic {

inline std::shared_ptr<grevel::render::DrawStack> newStack() {
  return grevel::render::NewDrawStack(draw::NewDrawStack());
}

// The art caches of the whole program remember what the asset tree in use gave, a missing art too;
// a test that changes the tree empties them, so it sees neither an earlier test's art nor its lack.
inline void forgetArt() {
  renderer::resetUnitArtCache();
  renderer::resetBuildingArtCache();
}

// The embedded asset tree as the engine's file system, for the building icons.
inline void useEmbeddedAssets() {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  forgetArt();
}

// Back to no asset tree, as the unit tests run.
inline void dropAssets() {
  grevel::fileutil::SetAssetFS(nullptr);
  forgetArt();
}

// The picture over an opaque backdrop: a dull reddish ground standing in for the match.
inline grevel::render::Image flatten(const grevel::render::Image& img) {
  grevel::render::Image out(img.width, img.height);
  out.Fill({70, 34, 38, 255});
  grevel::render::DrawImage(out, img, 0, 0);
  return out;
}

inline void writePNG(const std::string& path, const grevel::render::Image& opaque) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Opaque pixels are the same premultiplied or straight.
  ASSERT_TRUE(base::WritePNG(path, opaque.width, opaque.height, opaque.pix.data(), opaque.stride).ok())
      << path;
}

// Compares an opaque picture with the committed one: a channel may differ by up to 3 (font
// rasterisers differ in the last bit), and at most one pixel in 500 by more. With
// CORV_UPDATE_GOLDEN=1 the committed picture is written anew (look at it first).
inline void expectGolden(const std::string& name, const grevel::render::Image& opaque) {
  const std::string golden = (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
  writePNG("review/golden_" + name, opaque);
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") writePNG(golden, opaque);
  auto want = draw::readPNG(golden);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden;
  ASSERT_EQ(want->width, opaque.width);
  ASSERT_EQ(want->height, opaque.height);
  int64_t far = 0;
  for (int y = 0; y < opaque.height; ++y)
    for (int x = 0; x < opaque.width; ++x) {
      auto a = opaque.At(x, y), b = want->At(x, y);
      if (std::abs(a.r - b.r) > 3 || std::abs(a.g - b.g) > 3 || std::abs(a.b - b.b) > 3 || a.a != b.a) ++far;
    }
  EXPECT_LE(far, int64_t{opaque.width} * opaque.height / 500) << name << ": " << far << " pixels differ";
}

}  // namespace corv::hud::testpic
