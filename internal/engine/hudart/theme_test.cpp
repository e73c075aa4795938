#include "internal/engine/hudart/theme.h"

#include <gtest/gtest.h>

namespace corv::hudart {
namespace {

Theme raceTheme(int r) { return ThemeFor(static_cast<unit::Race>(r)); }

TEST(Theme, EveryOtherRaceIsVavuzoviv) {
  EXPECT_EQ(raceTheme(2), raceTheme(7));
  EXPECT_EQ(raceTheme(2), raceTheme(-1));
  EXPECT_EQ(raceTheme(7).Race, unit::Race::Vavuzoviv);
  EXPECT_EQ(raceTheme(0).Race, unit::Race::Rivuziva);
  EXPECT_EQ(raceTheme(1).Race, unit::Race::RirudiViruzezo);
  EXPECT_NE(raceTheme(0), raceTheme(1));
  EXPECT_NE(raceTheme(1), raceTheme(2));
}

TEST(Theme, Accessors) {
  EXPECT_EQ(raceTheme(0).AccentRGBA(), (RGBA{255, 122, 26, 255}));
  EXPECT_EQ(raceTheme(2).ScreenRGBA(), (RGBA{6, 16, 24, 255}));
  EXPECT_EQ(raceTheme(1).TrimRGBA(), (RGBA{232, 138, 150, 255}));
  // Every theme's float colours are exact n/255 values that round back to their bytes.
  for (int r : {0, 1, 2}) {
    Theme t = raceTheme(r);
    EXPECT_EQ(t.AccentRGBA(), straight(t.accent));
    EXPECT_EQ(t.Text.A, 255);
    EXPECT_EQ(t.Glyph.A, 255);
  }
  // The Vavuzoviv Good and Accent and the Rirudi Viruzezo Accent equal the float accent.
  EXPECT_EQ(raceTheme(2).Good, raceTheme(2).AccentRGBA());
  EXPECT_EQ(raceTheme(2).Accent, raceTheme(2).AccentRGBA());
  EXPECT_EQ(raceTheme(1).Accent, raceTheme(1).AccentRGBA());
}

TEST(Theme, OutOfRangeChannelsClamp) {
  Theme t = raceTheme(0);
  t.accent = rgb{-0.3, 1.7, 0.5};
  t.trim = rgb{2, -1, 1};
  t.screen = rgb{1e9, -1e9, 0};
  EXPECT_EQ(t.AccentRGBA(), (RGBA{0, 255, 128, 255}));
  EXPECT_EQ(t.TrimRGBA(), (RGBA{255, 0, 255, 255}));
  EXPECT_EQ(t.ScreenRGBA(), (RGBA{255, 0, 0, 255}));
}

}  // namespace
}  // namespace corv::hudart
