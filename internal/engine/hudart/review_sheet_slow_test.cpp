// Review sheets: for each faction a 1920x300 HUD bar with three screens, a tooltip frame and a
// banner, laid over a plain backdrop and written as a PNG into the test's working folder (the
// build folder) for a person to look at. The test also checks what a glance at the sheet would.
#include <gtest/gtest.h>

#include <string>

#include "base/png_write.h"
#include "grevel/render/image.h"
#include "internal/engine/hudart/frame.h"

namespace corv::hudart {
namespace {

// The HUD bar: minimap on the left, selection in the middle, command card on the right.
Frame hudBar() {
  Frame f;
  f.W = 1920;
  f.H = 300;
  f.Pods = {MakeRect(0, 44, 360, 300), MakeRect(340, 104, 1480, 300), MakeRect(1460, 44, 1920, 300)};
  f.Screens = {MakeRect(22, 70, 338, 282), MakeRect(372, 132, 1448, 282), MakeRect(1484, 70, 1898, 282)};
  f.Scale = 1;
  f.Seed = 1;
  return f;
}

Frame tooltip() {
  Frame f;
  f.W = 460;
  f.H = 180;
  f.Pods = {MakeRect(14, 14, 446, 166)};
  f.Screens = {MakeRect(30, 30, 430, 150)};
  f.Scale = 0.8;
  f.Seed = 2;
  return f;
}

Frame banner() {
  Frame f;
  f.W = 1000;
  f.H = 150;
  f.Pods = {MakeRect(16, 40, 984, 134)};
  f.Screens = {MakeRect(60, 62, 940, 116)};
  f.Scale = 1;
  f.Seed = 3;
  return f;
}

TEST(ReviewSheet, PaintsAndWritesOneSheetPerFaction) {
  const char* names[] = {"rivuziva", "rirudi", "vavuzoviv"};
  for (int race = 0; race < 3; ++race) {
    Theme t = ThemeFor(static_cast<unit::Race>(race));
    Image bar = Paint(hudBar(), t);
    Image tip = Paint(tooltip(), t);
    Image ban = Paint(banner(), t);
    ASSERT_EQ(bar.width, 1920);
    ASSERT_EQ(bar.height, 300);

    // Bodies are opaque, screens too, and the empty corner above the side pods is clear.
    EXPECT_EQ(bar.At(900, 200).a, 255) << names[race];
    EXPECT_EQ(bar.At(700, 250).a, 255) << names[race];
    EXPECT_EQ(bar.At(900, 2).a, 0) << names[race];
    EXPECT_EQ(tip.At(230, 90).a, 255) << names[race];
    EXPECT_EQ(tip.At(1, 1).a, 0) << names[race];
    EXPECT_EQ(ban.At(500, 90).a, 255) << names[race];

    // The sheet: the bar on top, the tooltip and the banner below, over a slate backdrop.
    grevel::render::Image sheet(1920, 300 + 40 + 180 + 20);
    sheet.Fill({58, 66, 74, 255});
    grevel::render::DrawImage(sheet, bar, 0, 0);
    grevel::render::DrawImage(sheet, tip, 40, 340);
    grevel::render::DrawImage(sheet, ban, 560, 350);
    std::string path = std::string("hudart_review_") + names[race] + ".png";
    auto r = base::WritePNG(path, sheet.width, sheet.height, sheet.pix.data(), sheet.stride);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Message());
  }
}

}  // namespace
}  // namespace corv::hudart
