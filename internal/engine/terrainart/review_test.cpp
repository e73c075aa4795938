// Review pictures of the terrain painters, written as PNGs into the test's working folder (the
// build folder) for a person to look at: the minimap thumbnail of the demo map at 512 pixels, and
// a 1024 × 1024 window of it at full resolution, painted chunk by chunk as the world renderer
// does, with power, goo and silk creep laid over it. The test also checks what a glance would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/png_write.h"
#include "internal/engine/terrainart/coarse.h"
#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/demo_map.h"

namespace corv::terrainart {
namespace {

void Write(const std::string& path, const Image& img) {
  auto r = base::WritePNG(path, img.width, img.height, img.pix.data(), img.stride);
  ASSERT_TRUE(r.ok()) << r.error().Message();
}

bool Opaque(const Image& img) {
  for (size_t i = 3; i < img.pix.size(); i += 4) {
    if (img.pix[i] != 255) return false;
  }
  return true;
}

TEST(Review, DemoMapThumbnail) {
  Map m = DemoMap();
  Image img = MapThumbnail(m, 512);
  ASSERT_EQ(img.width, 512);
  EXPECT_TRUE(Opaque(img));
  // The lone pillar at (420, 360) shows in the flat wall tint.
  const uint8_t* p = img.Row(360 * 512 / m.H) + 4 * (420 * 512 / m.W);
  EXPECT_EQ(p[0], 93);
  EXPECT_EQ(p[1], 95);
  EXPECT_EQ(p[2], 66);
  Write("terrain_thumbnail_demo.png", img);
}

TEST(Review, DemoMapWindowWithCreep) {
  Map m = DemoMap();
  const int x0 = 760, y0 = 240, size = 1024, chunk = 512;
  const std::vector<SilkDisc> power = {{1180, 880, 200}, {1560, 1040, 120}};
  const std::vector<SilkDisc> goo = {{960, 520, 180}, {1090, 610, 120}};
  const std::vector<SilkDisc> silk = {{1500, 560, 190}};
  Image window(size, size);
  int changed = 0;
  for (int cy = 0; cy < size; cy += chunk) {
    for (int cx = 0; cx < size; cx += chunk) {
      const int ox = x0 + cx, oy = y0 + cy;
      Image base = Chunk(m, ox, oy, chunk, chunk);
      Image painted = base;
      PaintPower(painted, ox, oy, power, m.Seed);
      PaintGoo(painted, ox, oy, goo, m.Seed);
      PaintSilk(painted, ox, oy, silk, m.Seed);
      ASSERT_TRUE(Opaque(painted));
      for (size_t i = 0; i < base.pix.size(); ++i) changed += base.pix[i] != painted.pix[i];
      DrawImage(window, painted, cx, cy);
    }
  }
  EXPECT_GT(changed, 100000);
  EXPECT_TRUE(Opaque(window));
  Write("terrain_window_demo.png", window);
}

}  // namespace
}  // namespace corv::terrainart
