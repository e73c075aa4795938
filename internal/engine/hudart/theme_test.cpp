#include "internal/engine/hudart/theme.h"

#include <gtest/gtest.h>

namespace corv::hudart {
namespace {

TEST(Theme, EveryOtherRaceIsVavuzoviv) {
  EXPECT_EQ(ThemeFor(2), ThemeFor(7));
  EXPECT_EQ(ThemeFor(2), ThemeFor(-1));
  EXPECT_EQ(ThemeFor(7).Race, 2);
  EXPECT_EQ(ThemeFor(0).Race, 0);
  EXPECT_EQ(ThemeFor(1).Race, 1);
  EXPECT_NE(ThemeFor(0), ThemeFor(1));
  EXPECT_NE(ThemeFor(1), ThemeFor(2));
}

TEST(Theme, Accessors) {
  EXPECT_EQ(ThemeFor(0).AccentRGBA(), (RGBA{255, 122, 26, 255}));
  EXPECT_EQ(ThemeFor(2).ScreenRGBA(), (RGBA{6, 16, 24, 255}));
  EXPECT_EQ(ThemeFor(1).TrimRGBA(), (RGBA{232, 138, 150, 255}));
  // Every theme's float colours are exact n/255 values that round back to their bytes.
  for (int r : {0, 1, 2}) {
    Theme t = ThemeFor(r);
    EXPECT_EQ(t.AccentRGBA(), straight(t.accent));
    EXPECT_EQ(t.Text.A, 255);
    EXPECT_EQ(t.Glyph.A, 255);
  }
  // The Vavuzoviv Good and Accent and the Rirudi Viruzezo Accent equal the float accent.
  EXPECT_EQ(ThemeFor(2).Good, ThemeFor(2).AccentRGBA());
  EXPECT_EQ(ThemeFor(2).Accent, ThemeFor(2).AccentRGBA());
  EXPECT_EQ(ThemeFor(1).Accent, ThemeFor(1).AccentRGBA());
}

TEST(Theme, OutOfRangeChannelsClamp) {
  Theme t = ThemeFor(0);
  t.accent = rgb{-0.3, 1.7, 0.5};
  t.trim = rgb{2, -1, 1};
  t.screen = rgb{1e9, -1e9, 0};
  EXPECT_EQ(t.AccentRGBA(), (RGBA{0, 255, 128, 255}));
  EXPECT_EQ(t.TrimRGBA(), (RGBA{255, 0, 255, 255}));
  EXPECT_EQ(t.ScreenRGBA(), (RGBA{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corv::hudart
