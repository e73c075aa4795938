/*
 * Exercises cells, plates, the two filters, the sweep and the emblems on small inputs whose
 * results can be worked out by hand. Two kinds of equality run through it. Comparing the returned
 * pointers asks whether two calls were answered with one shared image, while comparing the
 * dereferenced images asks whether the pixels match. The last test repeats the pointer check with
 * eight threads filling the caches together.
 */
#include "internal/engine/hudart/cell.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/engine/hudart/plate.h"

namespace corv::hudart {
namespace {

Theme themeOf(int r) { return ThemeFor(static_cast<unit::Race>(r)); }

TEST(Cell, OneImagePerRaceSizeAndState) {
  auto a = Cell(40, CellNormal, themeOf(0));
  EXPECT_EQ(a->width, 40);
  EXPECT_EQ(a->height, 40);
  EXPECT_EQ(Cell(40, CellNormal, themeOf(0)), a);
  // A theme enters the key only through its race.
  Theme tinted = themeOf(0);
  tinted.accent = rgb{0, 1, 0};
  EXPECT_EQ(Cell(40, CellNormal, tinted), a);
  // Each of these three calls changes one part of the key and leaves the other two alone, so a
  // part dropped from the key would fail its own line.
  EXPECT_NE(Cell(40, CellHover, themeOf(0)), a);
  EXPECT_NE(Cell(40, CellNormal, themeOf(1)), a);
  EXPECT_NE(Cell(41, CellNormal, themeOf(0)), a);
  // The four looks differ from one another; other states paint the plain look.
  auto hover = Cell(40, CellHover, themeOf(0));
  auto off = Cell(40, CellDisabled, themeOf(0));
  auto on = Cell(40, CellActive, themeOf(0));
  EXPECT_NE(*hover, *a);
  EXPECT_NE(*off, *a);
  EXPECT_NE(*on, *a);
  EXPECT_NE(*on, *hover);
  // CellState has a fixed underlying type of int, so 9 is a valid value to cast. Only pixels are
  // compared here, which leaves open whether state 9 has a cache entry of its own.
  EXPECT_EQ(*Cell(40, static_cast<CellState>(9), themeOf(0)), *a);
  // Zero and negative sizes paint one pixel.
  auto tiny = Cell(0, CellNormal, themeOf(2));
  EXPECT_EQ(tiny->width, 1);
  EXPECT_EQ(tiny->height, 1);
}

TEST(Cell, Wells) {
  // The sizes sit on both sides of each step: 43/11 is 3 and 44/11 is 4, while 0 and 22 would fall
  // below the minimum of 3.
  struct Case {
    int size, want;
  } cells[] = {{0, 3}, {22, 3}, {43, 3}, {44, 4}, {55, 5}, {110, 10}};
  for (const auto& c : cells) EXPECT_EQ(CellWell(c.size), c.want) << c.size;
  struct PCase {
    // The expected inset follows the shorter side: 40 × 100 wants 4 and 90 × 60 wants 6.
    int w, h, want;
  } plates[] = {{40, 100, 4}, {90, 60, 6}, {400, 300, 18}, {44, 44, 4}, {45, 45, 5}, {8, 8, 4}};
  for (const auto& c : plates) EXPECT_EQ(PlateWell(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(Plate, SmallPlatesAreEightSquareAndKeyedSo) {
  auto p = PlateSeeded(5, 5, CellNormal, 3, themeOf(1));
  EXPECT_EQ(p->width, 8);
  EXPECT_EQ(p->height, 8);
  EXPECT_EQ(PlateSeeded(8, 8, CellNormal, 3, themeOf(1)), p);
  // Sides are raised to 8 before the key is formed, so -4 × 2 finds the entry of 8 × 8 instead of
  // adding another.
  EXPECT_EQ(PlateSeeded(-4, 2, CellNormal, 3, themeOf(1)), p);
  EXPECT_NE(PlateSeeded(8, 8, CellNormal, 4, themeOf(1)), p);
  // Pointer equality pins that Plate is PlateSeeded with seed 7 and shares its cache entries.
  EXPECT_EQ(Plate(120, 40, CellHover, themeOf(2)), PlateSeeded(120, 40, CellHover, 7, themeOf(2)));
  auto big = Plate(240, 56, CellNormal, themeOf(2));
  EXPECT_EQ(big->width, 240);
  EXPECT_EQ(big->height, 56);
  EXPECT_NE(*Plate(240, 56, CellActive, themeOf(2)), *big);
  EXPECT_NE(*Plate(240, 56, CellDisabled, themeOf(2)), *big);
}

TEST(Filters, DimKeepsAlphaAndHalvesGrey) {
  Image src(3, 2);
  src.Set(0, 0, {200, 200, 200, 255});
  src.Set(1, 0, {100, 20, 10, 128});
  src.Set(2, 1, {0, 0, 0, 0});
  Image before = src;
  Image d = Dim(src);
  EXPECT_EQ(src, before);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.At(0, 0), (grevel::render::Pixel{100, 100, 100, 255}));
  EXPECT_EQ(d.At(1, 0).a, 128);
  // Red moves 85% of the way to the luma, then halves.
  const double L = (0.299 * 100 + 0.587 * 20) + 0.114 * 10;
  // The luma is 42.78, so red goes from 100 to 51.363 and halves to 25.68. The cast truncates,
  // giving 25; a Dim that rounded would give 26 and fail.
  EXPECT_EQ(d.At(1, 0).r, static_cast<uint8_t>((100 + (L - 100) * 0.85) * 0.5));
  EXPECT_EQ(d.At(2, 1), (grevel::render::Pixel{}));
  // An image off the origin keeps its bounds.
  Image off = Image::WithBounds(-2, -3, 2, 1);
  off.Set(-2, -3, {200, 200, 200, 255});
  Image od = Dim(off);
  EXPECT_EQ(od.minX, -2);
  EXPECT_EQ(od.minY, -3);
  EXPECT_EQ(od.At(-2, -3), (grevel::render::Pixel{100, 100, 100, 255}));
}

TEST(Filters, LiftNeverExceedsAlpha) {
  Image img(2, 1);
  img.Set(0, 0, {100, 200, 250, 255});
  img.Set(1, 0, {100, 100, 0, 110});
  // In the first pixel 250 × 1.18 = 295 stops at 255. In the second 118 stops at the alpha of 110,
  // because a premultiplied colour may not exceed its alpha.
  lift(img, 1.18);
  EXPECT_EQ(img.At(0, 0), (grevel::render::Pixel{118, 236, 255, 255}));
  EXPECT_EQ(img.At(1, 0), (grevel::render::Pixel{110, 110, 0, 110}));
}

TEST(Sweep, DarkensTheLastPartOfAClockTurn) {
  auto darkened = [](double frac) {
    Image img(20, 20);
    img.Fill({255, 255, 255, 255});
    Sweep(img, 0, 0, 20, frac);
    return img;
  };
  auto dark = [](const Image& img, int x, int y) { return img.At(x, y).r < 255; };
  Image none = darkened(0);
  Image whole = darkened(1);
  Image quarter = darkened(0.25);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_FALSE(dark(none, x, y));
      EXPECT_TRUE(dark(whole, x, y));
      // 255 × 0.38 = 96.9, which rounds to 97.
      EXPECT_EQ(whole.At(x, y).r, 97);  // white under black at 0.62
      // A quarter: the top-left square, between 9 and 12 o'clock.
      EXPECT_EQ(dark(quarter, x, y), x < 10 && y < 10) << x << "," << y;
    }
  }
  EXPECT_FALSE(dark(darkened(-1), 3, 3));
  // Painting off the picture's edge is clipped.
  Image small(4, 4);
  Sweep(small, -10, -10, 20, 1);
  // The picture starts transparent, so black at 0.62 leaves an alpha of 0.62 × 255 = 158.1, stored
  // as 158.
  EXPECT_EQ(small.At(3, 3).a, 158);
}

TEST(Emblem, EachFactionHasAFaintShapeOfItsOwn) {
  EXPECT_TRUE(Emblem(0, themeOf(0)).Empty());
  EXPECT_TRUE(Emblem(-5, themeOf(0)).Empty());
  Image e[3];
  for (int r = 0; r < 3; ++r) {
    e[r] = Emblem(96, themeOf(r));
    ASSERT_EQ(e[r].width, 96);
    int ink = 0, maxA = 0;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        int a = e[r].At(x, y).a;
        maxA = std::max(maxA, a);
        ink += a > 0;
      }
    }
    EXPECT_GT(ink, 200) << r;
    // 0.22 × 255 is about 56, which leaves the halo four levels of headroom.
    EXPECT_LE(maxA, 60) << r;  // at most 0.22 inside and a faint halo
  }
  EXPECT_NE(e[0], e[1]);
  EXPECT_NE(e[1], e[2]);
  // The atom's nucleus sits in the middle; the cell's middle is between ring and nucleus.
  EXPECT_GT(e[2].At(48, 48).a, 0);
}

TEST(Caches, ManyTasksAskForCellsPlatesAndGlyphsAtOnce) {
  std::vector<std::thread> ts;
  std::vector<std::shared_ptr<const Image>> cells(8), plates(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop moves on while the thread runs. The vectors
    // already have their eight elements, so each thread writes its own slot without a lock and
    // nothing reallocates.
    ts.emplace_back([i, &cells, &plates] {
      Theme t = themeOf(i % 3);
      for (int s = 0; s < 4; ++s) {
        // Threads 0, 3 and 6 share a faction, as do 1, 4, 7 and 2, 5, so the same missing keys are
        // requested by several threads at once.
        Cell(30 + s, static_cast<CellState>(s), t);
        PlateSeeded(60, 24 + s, static_cast<CellState>(s), 11, t);
        Dim(*Cell(30, CellNormal, t));
      }
      cells[static_cast<size_t>(i)] = Cell(52, CellActive, themeOf(1));
      plates[static_cast<size_t>(i)] = Plate(90, 30, CellHover, themeOf(1));
    });
  }
  // Joining must come before the slots are read, and before the vectors the threads refer to go
  // out of scope.
  for (auto& t : ts) t.join();
  for (int i = 1; i < 8; ++i) {
    // All eight threads asked for this key, so a cache that let two of them paint and hand out
    // separate images would show different pointers here.
    EXPECT_EQ(cells[static_cast<size_t>(i)], cells[0]);
    EXPECT_EQ(plates[static_cast<size_t>(i)], plates[0]);
  }
}

}  // namespace
}  // namespace corv::hudart
