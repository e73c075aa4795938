// Review pictures of the terrain painters, written as PNGs into the test's working folder (the
// build folder) for a person to look at: the minimap thumbnail of each built-in map at 512
// pixels, and a 1024 × 1024 window of Aortic Ring at full resolution round the mouth of a main
// base, painted chunk by chunk as the world renderer does, with power, goo and silk creep laid
// over it. The tests also check what a glance would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/png_write.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/terrainart/coarse.h"
#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/from_map.h"

namespace corv::terrainart {
namespace {

constexpr int64_t kSeed = 20261214;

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

// "Aortic Ring" -> "aortic_ring".
std::string FileStem(std::string name) {
  for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST(Review, BuiltInMapThumbnails) {
  for (const mapgen::Info& info : mapgen::Catalogue()) {
    SCOPED_TRACE(info.Name);
    const mapgen::Map built = mapgen::Build(info.Name, kSeed);
    const Map m = FromBuiltMap(built, kSeed);
    Image img = MapThumbnail(m, 512);
    ASSERT_EQ(img.width, 512);
    ASSERT_EQ(img.height, 512);
    EXPECT_TRUE(Opaque(img));
    // The largest blocker is deep enough to show the flat wall tint at its centre.
    world::Blocker big{};
    for (const auto& b : built.Blockers) {
      if (b.R > big.R && b.X > 0 && b.Y > 0 && b.X < built.W && b.Y < built.H) big = b;
    }
    const uint8_t* p =
        img.Row(static_cast<int>(big.Y * 512 / built.H)) + 4 * static_cast<int>(big.X * 512 / built.W);
    EXPECT_EQ(p[0], 93);
    EXPECT_EQ(p[1], 95);
    EXPECT_EQ(p[2], 66);
    Write("terrain_thumbnail_" + FileStem(info.Name) + ".png", img);
  }
}

TEST(Review, AorticRingWindowWithCreep) {
  const Map m = FromBuiltMap(mapgen::Build("Aortic Ring", kSeed), kSeed);
  // The mouth of slot 0's main base: the plateau's lower edge, the walls either side of the
  // choke and the small clump below it.
  const int x0 = 2688, y0 = 768, size = 1024, chunk = 512;
  const std::vector<SilkDisc> power = {{3450, 1500, 260}, {3600, 1150, 140}};
  const std::vector<SilkDisc> goo = {{2950, 1000, 220}, {3150, 1100, 120}};
  const std::vector<SilkDisc> silk = {{2950, 1560, 200}};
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
  Write("terrain_window_aortic_ring.png", window);
}

}  // namespace
}  // namespace corv::terrainart
