#include "internal/engine/hudart/theme.h"

#include <gtest/gtest.h>

namespace corv::hudart {
namespace {

Theme themeOf(int r) { return ThemeFor(static_cast<unit::Race>(r)); }

TEST(Theme, EveryOtherRaceIsVavuzoviv) {
  EXPECT_EQ(themeOf(2), themeOf(7));
  EXPECT_EQ(themeOf(2), themeOf(-1));
  EXPECT_EQ(themeOf(7).Race, unit::Race::Vavuzoviv);
  EXPECT_EQ(themeOf(0).Race, unit::Race::Rivuziva);
  EXPECT_EQ(themeOf(1).Race, unit::Race::RirudiViruzezo);
  EXPECT_NE(themeOf(0), themeOf(1));
  EXPECT_NE(themeOf(1), themeOf(2));
}

TEST(Theme, Accessors) {
  EXPECT_EQ(themeOf(0).AccentRGBA(), (RGBA{255, 122, 26, 255}));
  EXPECT_EQ(themeOf(2).ScreenRGBA(), (RGBA{6, 16, 24, 255}));
  EXPECT_EQ(themeOf(1).TrimRGBA(), (RGBA{232, 138, 150, 255}));
  // Every theme's float colours are exact n/255 values that round back to their bytes.
  for (int r : {0, 1, 2}) {
    Theme t = themeOf(r);
    EXPECT_EQ(t.AccentRGBA(), straight(t.accent));
    EXPECT_EQ(t.Text.A, 255);
    EXPECT_EQ(t.Glyph.A, 255);
  }
  // The Vavuzoviv Good and Accent and the Rirudi Viruzezo Accent equal the float accent.
  EXPECT_EQ(themeOf(2).Good, themeOf(2).AccentRGBA());
  EXPECT_EQ(themeOf(2).Accent, themeOf(2).AccentRGBA());
  EXPECT_EQ(themeOf(1).Accent, themeOf(1).AccentRGBA());
}

TEST(Theme, OutOfRangeChannelsClamp) {
  Theme t = themeOf(0);
  t.accent = rgb{-0.3, 1.7, 0.5};
  t.trim = rgb{2, -1, 1};
  t.screen = rgb{1e9, -1e9, 0};
  EXPECT_EQ(t.AccentRGBA(), (RGBA{0, 255, 128, 255}));
  EXPECT_EQ(t.TrimRGBA(), (RGBA{255, 0, 255, 255}));
  EXPECT_EQ(t.ScreenRGBA(), (RGBA{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corv::hudart
