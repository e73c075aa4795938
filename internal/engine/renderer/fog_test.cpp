// The fog overlay: cell alphas, the painted window and its repaints, a viewer without a grid,
// and the mist shader against its per-pixel reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "grevel/render/decode.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/kernels.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/mist_internal.h"
#include "internal/engine/renderer/mist_reference_test.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

// Cells to world centres.
double at(int c) { return c * 32 + 16; }

// Pins one cell for each alpha, then checks the window function against the single-cell rule
// across the grid's edges.
TEST(FogAlphas, RingsStatesAndTheGridEdge) {
  fog::Manager m = fog::NewManager(640, 640);  // 21 × 21 cells
  fog::Grid& g = m.Grid(1);
  // Explored cells at (7, 5) and (12, 12), then (5, 5) visible.
  g.RevealCircle(at(7), at(5), 0);
  // Radius 0 at a cell's centre reveals that cell alone. ClearVisible then turns all three
  // revealed cells into explored ones, and the last reveal makes only (5, 5) visible again.
  g.RevealCircle(at(12), at(12), 0);
  g.RevealCircle(at(5), at(5), 0);
  g.ClearVisible();
  g.RevealCircle(at(5), at(5), 0);
  const fogGrid fg = lookupFog(m, 1);
  ASSERT_EQ(fg.w, 21);

  struct row {
    const char* name;
    int cx, cy;
    uint8_t alpha;
  };
  // Distance is the larger of the two offsets, so (3, 7), two left and two down from (5, 5), still
  // counts as two away and gets 132.
  const row rows[] = {
      {"visible", 5, 5, 0},
      {"beside it, unexplored", 6, 6, 64},
      {"beside it on the other side", 4, 5, 64},
      {"two away, explored", 7, 5, 100},
      {"two away, unexplored", 3, 7, 132},
      {"far, explored", 12, 12, 100},
      {"far, unexplored", 9, 9, 190},
      {"grid corner, unexplored", 0, 0, 190},
  };
  for (const row& c : rows) EXPECT_EQ(fogOverlayAlpha(fg, c.cx, c.cy), c.alpha) << c.name;

  // The window reaches two cells past every edge of the grid.
  std::vector<uint8_t> buf;
  // Columns and rows run from -2 to 22 while the grid ends at 20, so a border two cells wide must
  // come out as 230.
  fogAlphas(buf, fg, -2, -2, 25, 25);
  ASSERT_EQ(buf.size(), 625u);
  for (int j = 0; j < 25; ++j)
    for (int i = 0; i < 25; ++i) {
      const int cx = i - 2, cy = j - 2;
      const uint8_t want = fg.inside(cx, cy) ? fogOverlayAlpha(fg, cx, cy) : 230;
      ASSERT_EQ(buf[j * 25 + i], want) << cx << "," << cy;
    }
  // Cell (5, 5) sits at window position (7, 7), which checks the index arithmetic apart from the
  // loop above.
  EXPECT_EQ(buf[(5 + 2) * 25 + 5 + 2], 0);

  const auto unexp = fogUnexplored(fg, 4, 5, 4, 1);
  EXPECT_EQ(unexp, (std::vector<uint8_t>{255, 0, 255, 0}))
      << "cells (4..7, 5): unexplored, visible, unexplored, explored";
  // A cell outside the grid counts as unexplored.
  EXPECT_EQ(fogUnexplored(fg, -1, 0, 1, 1), (std::vector<uint8_t>{255}));
}

// fogAlphas finds neighbours with row-wise passes, fogOverlayAlpha by looking at each one; both
// have to agree on any grid. The fixed seed makes a failing round repeatable.
TEST(FogAlphas, FastWindowMatchesTheCellRuleOnRandomGrids) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    fog::Manager m = fog::NewManager(32 * (5 + rng() % 40), 32 * (5 + rng() % 40));
    fog::Grid& g = m.Grid(0);
    for (int k = 0; k < 12; ++k) g.RevealCircle(rng() % 1500, rng() % 1500, rng() % 90);
    // Odd rounds turn the first twelve circles into explored ground, even rounds leave them
    // visible, so the states get mixed in different proportions.
    if (round % 2) g.ClearVisible();
    for (int k = 0; k < 5; ++k) g.RevealCircle(rng() % 1500, rng() % 1500, rng() % 60);
    const fogGrid fg = lookupFog(m, 0);
    // Windows start between -8 and 11 and span 1 to 50 cells, so they may hang over the grid's
    // edges or miss a small grid altogether.
    const int ox = int(rng() % 20) - 8, oy = int(rng() % 20) - 8, ow = 1 + rng() % 50, oh = 1 + rng() % 50;
    std::vector<uint8_t> buf;
    fogAlphas(buf, fg, ox, oy, ow, oh);
    for (int j = 0; j < oh; ++j)
      for (int i = 0; i < ow; ++i) {
        const int cx = ox + i, cy = oy + j;
        ASSERT_EQ(buf[j * ow + i], fg.inside(cx, cy) ? fogOverlayAlpha(fg, cx, cy) : 230) << round;
      }
  }
}

struct fogScene {
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  fogScene() { ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack()); }
  // Counts what lies on layer 1 of the stack, where Sync puts the mist, so a sprite added twice
  // would show as 2.
  size_t onWorldHeap() {
    ctx->DrawStack->PreDraw();
    return std::dynamic_pointer_cast<draw::drawHeap>(ctx->DrawStack->LayerAt(1))->Len();
  }
};

// Follows one renderer through a series of views; each step depends on the window that the step
// before it left behind.
TEST(FogRendererSync, WindowAndRepaints) {
  fogScene s;
  fog::Manager m = fog::NewManager(4000, 3000);
  m.Grid(2).RevealCircle(1000, 600, 300);
  FogRenderer f(s.ctx, &m, 2, [] { return 0.0; });
  f.Sync(100, 50, 1920, 1080);
  // Traced: 100 / 32 - 2 = 1, 50 / 32 - 2 = -1, 1920 / 32 + 5 = 65 and 1080 / 32 + 5 = 38, all in
  // whole-number division.
  EXPECT_EQ(f.origin, (std::array<int, 4>{1, -1, 65, 38}));
  ASSERT_TRUE(f.overlay);
  EXPECT_EQ(s.onWorldHeap(), 1u);
  EXPECT_EQ(f.overlay->GetLayer(), 26);
  fogFieldPtr first = f.overlay->field.load();
  EXPECT_EQ(first->x, 32);
  EXPECT_EQ(first->y, -32);
  EXPECT_EQ(f.overlay->X(), 32);
  EXPECT_EQ(f.overlay->GetDims().X(), 65 * 32);
  EXPECT_EQ(first->dark, f.painted);
  EXPECT_EQ(first->dark[0], 230) << "row -1 lies outside the grid";

  struct view {
    int x, y;
    bool repaint;
  };
  // This window serves x from 64 to 160 and y from 0 to 72, so the first four views sit within or
  // right on the limits. The repainting view comes last because it moves the window.
  const view views[] = {
      {100, 50, false}, {64, 0, false}, {160, 72, false},
      {64, 72, false},  {63, 50, true},  // the view left the one-cell margin
  };
  for (const view& v : views) {
    // A repaint shows as a changed pointer. Holding the old field also keeps its address from
    // being reused by the new one, which would hide the change.
    fogFieldPtr before = f.overlay->field.load();
    f.Sync(v.x, v.y, 1920, 1080);
    EXPECT_EQ(f.overlay->field.load() != before, v.repaint) << v.x << "," << v.y;
  }
  for (const view& v : {view{100, -1, true}, view{161, 50, true}, view{100, 73, true}}) {
    // Going back to (100, 50) restores the window with origin (1, -1) before each view, so each
    // one oversteps a single limit by one pixel.
    f.Sync(100, 50, 1920, 1080);
    fogFieldPtr before = f.overlay->field.load();
    f.Sync(v.x, v.y, 1920, 1080);
    EXPECT_NE(f.overlay->field.load(), before) << v.x << "," << v.y;
  }

  // An alpha changing inside the window repaints without the view moving.
  f.Sync(100, 50, 1920, 1080);
  fogFieldPtr before = f.overlay->field.load();
  // A copy of the values, since comparing the old field with itself later would prove nothing.
  const std::vector<uint8_t> publishedDark = before->dark;
  f.Sync(100, 50, 1920, 1080);
  EXPECT_EQ(f.overlay->field.load(), before);
  // The new circle lies inside the current window and beyond the first one, so alphas change
  // although the view stands still.
  m.Grid(2).RevealCircle(1500, 900, 100);
  f.Sync(100, 50, 1920, 1080);
  EXPECT_NE(f.overlay->field.load(), before);
  EXPECT_EQ(before->dark, publishedDark) << "a published field is never written again";
  EXPECT_EQ(s.onWorldHeap(), 1u) << "later repaints only swap the field";
}

// A player without a grid still gets a full overlay, while a renderer without a manager gets none.
TEST(FogRendererSync, ViewerWithoutAGridAndNoManager) {
  fogScene s;
  fog::Manager m = fog::NewManager(640, 480);
  FogRenderer f(s.ctx, &m, 3);
  f.Sync(0, 0, 640, 480);
  EXPECT_EQ(m.Lookup(3), nullptr) << "drawing never creates a grid";
  auto field = f.overlay->field.load();
  // The view starts at cell (0, 0), so the window starts at (-2, -2) and measures 640 / 32 + 5 =
  // 25 by 480 / 32 + 5 = 20 cells.
  ASSERT_EQ(field->cw, 25);
  ASSERT_EQ(field->ch, 20);
  // Cells (0..20, 0..15) are the grid, all unexplored.
  EXPECT_EQ(field->dark[2 * 25 + 2], 190);
  EXPECT_EQ(field->unexp[2 * 25 + 2], 255);
  EXPECT_EQ(field->dark[0], 230);
  // Cell (20, 15) is the grid's last one and (21, 15), checked next, the first beyond its right
  // edge.
  EXPECT_EQ(field->dark[(2 + 15) * 25 + 2 + 20], 190);
  EXPECT_EQ(field->dark[(2 + 15) * 25 + 2 + 21], 230);

  FogRenderer none(s.ctx, nullptr, 0);
  // With no manager Sync returns before it sets an origin or makes a sprite.
  none.Sync(0, 0, 640, 480);
  EXPECT_FALSE(none.overlay);
  EXPECT_FALSE(none.hasOrigin);
}

// ---- the mist ------------------------------------------------------------------------------------

// A colourful opaque test pattern.
Image pattern(int w, int h, int x0 = 0, int y0 = 0) {
  Image img = Image::WithBounds(x0, y0, x0 + w, y0 + h);
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const uint8_t r = uint8_t((x * 7) ^ (y * 3)), g = uint8_t(x + 2 * y), b = uint8_t(255 - ((x * y) >> 3));
      img.Set(x, y, {r, g, b, 255});
    }
  return img;
}

// The field's position stays at 0, 0, so callers place it by the offsets alone.
fogField uniformField(int cw, int ch, uint8_t dark, uint8_t unexp) {
  fogField f;
  f.cw = cw;
  f.ch = ch;
  f.dark.assign(size_t(cw) * ch, dark);
  f.unexp.assign(size_t(cw) * ch, unexp);
  return f;
}

TEST(Mist, ClearFieldLeavesTheFrameAndFogColours) {
  Image frame = pattern(200, 120);
  const Image before = frame;
  // The field is marked unexplored throughout, which shows that an alpha of 0 alone keeps the
  // frame clear, whatever the tint flag says.
  drawMistFog(frame, uniformField(8, 6, 0, 255), 0, 0, 3.7);
  EXPECT_EQ(frame.pix, before.pix) << "an all-visible neighbourhood leaves the frame untouched";

  // Grey stays grey (and darker) under explored fog; unexplored fog tints it blue.
  Image grey(128, 128);
  grey.Fill({120, 120, 120, 255});
  Image explored = grey, unexplored = grey;
  // Alpha and time are the same in both calls, so any difference between the pictures comes from
  // the unexplored flag.
  drawMistFog(explored, uniformField(4, 4, 190, 0), 0, 0, 0);
  drawMistFog(unexplored, uniformField(4, 4, 190, 255), 0, 0, 0);
  int darker = 0, tinted = 0;
  // The outer 16 pixels, half a cell, are left out, which leaves 96 × 96 pixels to count.
  for (int y = 16; y < 112; ++y)
    for (int x = 16; x < 112; ++x) {
      const gr::Pixel e = explored.At(x, y), u = unexplored.At(x, y);
      ASSERT_EQ(e.r, e.g);
      ASSERT_EQ(e.g, e.b) << "explored fog adds no tint";
      ASSERT_LE(e.r, 120);
      darker += e.r < 120;
      ASSERT_EQ(e.a, 255);
      ASSERT_GE(u.b, u.r);
      tinted += u.b > u.r;
    }
  // The noise makes the strength vary, so shares are tested and not exact values: over 8294 of the
  // 9216 pixels darker, and over 2304 tinted.
  EXPECT_GT(darker, 96 * 96 * 9 / 10);
  EXPECT_GT(tinted, 96 * 96 / 4);

  // A saturated colour under explored fog moves toward grey.
  Image red(64, 64);
  red.Fill({200, 30, 30, 255});
  drawMistFog(red, uniformField(2, 2, 200, 0), 0, 0, 0);
  const gr::Pixel p = red.At(32, 32);
  // Red and green start 170 apart, so any smaller gap means the colour lost saturation.
  EXPECT_LT(int(p.r) - int(p.g), 170);
}

// Compares drawMistFog, and then the same picture cut into row bands, byte for byte with the
// reference over random fields, frames and offsets.
TEST(Mist, FastShaderEqualsTheReference) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    fogField f;
    f.cw = 1 + rng() % 7;
    f.ch = 1 + rng() % 6;
    f.x = int(rng() % 200) - 100;
    f.y = int(rng() % 200) - 100;
    for (int i = 0; i < f.cw * f.ch; ++i) {
      const int kind = rng() % 4;
      // A quarter of the cells are fully clear and a quarter have alpha 255, so both extremes turn
      // up often beside random values.
      f.dark.push_back(kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng()));
      f.unexp.push_back(rng() % 2 ? 255 : 0);
    }
    const int w = 1 + rng() % 211, h = 1 + rng() % 97;
    const int x0 = int(rng() % 50) - 25, y0 = int(rng() % 50) - 25;
    int xOff = int(rng() % 300) - 150, yOff = int(rng() % 300) - 150;
    // The shifts cancel out in xOff + f.x and yOff + f.y, so the field keeps its place on the
    // frame while its world coordinates become huge.
    if (round % 7 == 6) {
      // Far from the world origin: the texture wraps the same way.
      xOff += 1000000007;
      yOff -= 999999937;
      f.x -= 1000000007;
      f.y += 999999937;
    }
    // Times run from 0 to about 41 seconds; every fifth round takes off 20, which also tries
    // negative ones.
    const double t = (rng() % 4000) / 97.0 - (round % 5 == 0 ? 20 : 0);
    Image fast = pattern(w, h, x0, y0), ref = fast, rows = fast;
    drawMistFog(fast, f, xOff, yOff, t);
    drawMistFogReference(ref, f, xOff, yOff, t);
    ASSERT_EQ(fast.pix, ref.pix) << "round " << round << ": " << w << "×" << h << " field " << f.cw << "×"
                                 << f.ch;
    // Row bands of any height, cutting row pairs wherever they fall, shade the same.
    for (int y = y0; y < y0 + h;) {
      // Bands are 1 to 4 rows high: round 0 goes 1, 2, 4, 4. The last one may reach past the
      // bottom, so the row function must clip to the frame.
      const int next = y + 1 + (y - y0 + round) % 4;
      drawMistFogRows(rows, f, xOff, yOff, t, y, next);
      y = next;
    }
    ASSERT_EQ(rows.pix, ref.pix) << "round " << round << " in bands";
  }
}

// The vector row shader against the plain one: every kind of shade the pass makes (a block's own,
// the average of two, neutral, runs of neutral ones it may skip), any bytes under them, alpha
// included, and every width up to a few groups, odd ones leaving a last lone pixel.
TEST(Mist, VectorRowEqualsThePlainRow) {
  const mist::shadeRowFn vec = mist::shadeRowAVX2();
  if (vec == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(71);
  const auto anyShade = [&] {
    const auto own = [&] {
      const int P = int(rng() % (256 * 1024));
      // One time in three Q is any value in the range; otherwise it is 0 or 255 × 1024, its two
      // ends.
      const int Q = rng() % 3 == 0 ? int(rng() % (256 * 1024)) : int(rng() % 2) * 255 * 1024;
      return mist::shadeFrom(P, Q, int(rng() % 256), int(rng() % 256));
    };
    switch (rng() % 4) {
      case 0:
        return mist::kNeutral;
      case 1:
        return mist::average(own(), rng() % 2 ? own() : mist::kNeutral);
      default:
        return own();
    }
  };
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + int(rng() % 37);
    // One shade covers two pixels, rounded up: 37 pixels need 19 shades, the last for a single
    // pixel.
    std::vector<mistShade> shades((n + 1) / 2);
    const bool allNeutral = round % 5 == 0;
    // In every fifth round about seven shades in eight are forced neutral, which makes long runs
    // with a few others in between.
    for (auto& s : shades) s = allNeutral && rng() % 8 != 0 ? mist::kNeutral : anyShade();
    std::vector<uint8_t> plain(4 * static_cast<size_t>(n));
    // The bytes are fully random, so colours may exceed their alpha; the two versions must agree
    // even on such pixels.
    for (auto& b : plain) b = uint8_t(rng());
    std::vector<uint8_t> fast = plain;
    shadeRow(plain.data(), n, shades.data());
    vec(fast.data(), n, shades.data());
    ASSERT_EQ(fast, plain) << "round " << round << ", " << n << " pixels";
  }
}

// The number of row workers must not show in the picture. The field has the size and position that
// Sync gives for a 1920 × 1080 view at (100, 50), and it covers the whole frame.
TEST(Mist, OneBandEqualsEight) {
  fogField f;
  f.cw = 65;
  f.ch = 38;
  f.x = 32;
  f.y = -32;
  std::mt19937 rng(8);
  for (int i = 0; i < f.cw * f.ch; ++i) {
    f.dark.push_back(uint8_t(i % 7 == 0 ? 0 : rng()));
    f.unexp.push_back(i % 3 == 0 ? 0 : 255);
  }
  Image one = pattern(1920, 1080), eight = one;
  const int was = draw::setRowWorkerCap(1);
  drawMistFog(one, f, -100, -50, 1.25);
  draw::setRowWorkerCap(8);
  drawMistFog(eight, f, -100, -50, 1.25);
  // The cap is shared state, so the earlier value is put back for the tests that follow.
  draw::setRowWorkerCap(was);
  EXPECT_EQ(one.pix, eight.pix);
}

// The clock is a local variable the test sets by hand, so the sprite's time is exact: made at 50
// and drawn at 51, it shades for t = 1.
TEST(Mist, SpriteDrawsTheCurrentFieldAtItsClock) {
  double now = 50;
  auto f = std::make_shared<fogField>(uniformField(4, 3, 150, 255));
  f->x = 10;
  f->y = 20;
  auto sprite = newMistFogSprite(f, [&] { return now; });
  EXPECT_EQ(sprite->start, 50);
  now = 51;
  Image viaSprite = pattern(160, 120), direct = viaSprite;
  sprite->Draw(viaSprite, -5.9, 3.2);
  // Offsets are cut toward zero, so -5.9 becomes -5 and 3.2 becomes 3.
  drawMistFog(direct, *f, -5, 3, 1.0);
  EXPECT_EQ(viaSprite.pix, direct.pix);
  // Without this the comparison above would also pass if neither call drew anything.
  EXPECT_NE(viaSprite.pix, pattern(160, 120).pix);
  // In the heap's bands: the field, offset and clock are those of the prepare, whatever the
  // renderer stores while the bands are drawn.
  Image banded = pattern(160, 120);
  sprite->prepareBands(banded, -5.9, 3.2);
  // Both the swapped field, which is clear, and the later clock would change the picture if
  // drawBand read them afresh.
  sprite->field.store(std::make_shared<fogField>(uniformField(4, 3, 0, 0)));
  now = 60;
  // Seventeen bands of 7 rows cover 119, and the last band holds the one row left.
  for (int y = 0; y < 120; y += 7) sprite->drawBand(banded, draw::Box{0, y, 160, std::min(120, y + 7)});
  EXPECT_EQ(banded.pix, direct.pix);
  sprite->field.store(nullptr);
  Image untouched = pattern(40, 40);
  sprite->Draw(untouched, 0, 0);
  EXPECT_EQ(untouched.pix, pattern(40, 40).pix);
  // Preparing with no field must leave the sprite with nothing to shade, so the band call that
  // follows draws nothing.
  sprite->prepareBands(untouched, 0, 0);
  sprite->drawBand(untouched, draw::BoundsOf(untouched));
  EXPECT_EQ(untouched.pix, pattern(40, 40).pix);
}

TEST(Mist, TextureTilesAndSpansItsRange) {
  const auto& t = mistTexture();
  EXPECT_EQ(&t, &mistTexture()) << "built once";
  int lo = 255, hi = 0;
  long sum = 0;
  for (uint8_t v : t) {
    lo = std::min<int>(lo, v);
    hi = std::max<int>(hi, v);
    sum += v;
  }
  EXPECT_EQ(lo, 0);
  EXPECT_GT(hi, 200);
  // Tiling: the noise is periodic, so opposite edges differ as little as neighbouring rows.
  long edge = 0, inner = 0;
  // Compares the step from the last row back to the first with the step between two middle rows.
  // The seam may be up to three times as rough, plus an average of one level per column.
  for (int x = 0; x < 256; ++x) {
    edge += std::abs(int(t[255 * 256 + x]) - int(t[x]));
    inner += std::abs(int(t[128 * 256 + x]) - int(t[127 * 256 + x]));
  }
  EXPECT_LT(edge, 3 * inner + 256);
}

// Mist over a 320 × 180 test pattern at t = 0 (top) and t = 1 (bottom), compared with the
// committed picture. To renew it, run with CORV_UPDATE_GOLDEN=1 and look at the new picture first.
TEST(MistGolden, TestPatternAtZeroAndOneSecond) {
  fogField f;
  f.cw = 12;
  f.ch = 8;
  f.x = -16;
  f.y = -24;
  for (int j = 0; j < f.ch; ++j)
    for (int i = 0; i < f.cw; ++i) {
      const int d = std::abs(i - 4) + std::abs(j - 3);  // a clear patch around cell (4, 3)
      // Alphas grow with the distance in steps from cell (4, 3): 0, 64, 132, then 190, or 100 in
      // the explored columns 9 to 11.
      f.dark.push_back(uint8_t(d == 0 ? 0 : d == 1 ? 64 : d == 2 ? 132 : i > 8 ? 100 : 190));
      f.unexp.push_back(i > 8 ? 0 : 255);
    }
  // Colour bars over a grey ramp.
  Image bars(320, 180);
  const gr::Pixel colours[8] = {{235, 235, 235, 255}, {230, 210, 40, 255}, {40, 200, 220, 255},
                                {50, 190, 60, 255},   {200, 50, 190, 255}, {210, 40, 40, 255},
                                {40, 60, 210, 255},   {30, 30, 30, 255}};
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = uint8_t(x * 255 / 319);
      // Eight bars of 40 pixels fill the top 120 rows, and the grey ramp from 0 to 255 fills the
      // 60 below.
      bars.Set(x, y, y < 120 ? colours[x / 40] : gr::Pixel{v, v, v, 255});
    }
  Image sheet(320, 360);
  for (int k = 0; k < 2; ++k) {
    Image frame = bars;
    drawMistFog(frame, f, 0, 0, k);
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) sheet.Set(x, y + 180 * k, frame.At(x, y));
  }
  std::filesystem::create_directories("review");
  // Written before the comparison, so a failing run still leaves its picture to look at.
  ASSERT_TRUE(compose::write("review/mist_golden.png", sheet));
  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "testdata" / "mist_pattern.png").string();
  const char* update = std::getenv("CORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(compose::write(golden, sheet));
  }
  // Read back even after a renewal, so the new file goes through the same size and pixel checks.
  auto want = draw::readPNG(golden);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden << ": " << want.error().Message();
  ASSERT_EQ(want->width, 320);
  ASSERT_EQ(want->height, 360);
  int differing = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 320; ++x) {
      // The counter moves only when the pixels differ, and only the first five are reported one by
      // one.
      if (sheet.At(x, y) != want->At(x, y) && differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace corv::renderer
