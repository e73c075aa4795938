// The group grid, its hit test and the force overview.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/selection_test.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {
namespace {

using gr = grevel::render::Pixel;
using hudart::MakeRect;
using seltest::sameIn;
using unit::UnitType;

// Builds synthetic selections and checks grid sizes, hit testing, tile painting, the footer and
// the overview, partly against numbers worked out by hand and partly against reference images
// drawn with the same hudart calls. The grid cases need only a layout; the others start from a
// seltest::bench, whose HUD is given a view directly or driven frame by frame through SetRail and
// Update. This helper supplies most of the views: ids run from 100, one unit in three is a
// Spiderling, and sortTiles then reorders them, so a tile's index need not match its id minus 100.
// It needs n of at least 1, because it reads the front tile.
selView group(int n) {
  selView v;
  v.kind = selGroup;
  v.own = true;
  for (int i = 0; i < n; ++i)
    v.tiles.push_back(
        {static_cast<uint64_t>(100 + i), i % 3 == 0 ? UnitType::Spiderling : UnitType::Mite, 40, 40});
  sortTiles(v.tiles);
  v.utype = v.tiles.front().typ;
  return v;
}

// Columns are 822 / (tile + 4) and rows 128 / (tile + 4), after the padding, the footer and one
// added gap. At 60 that gives 12 × 2 = 24, so 25 units force 56, with 13 × 2 = 26.
TEST(GroupGrid, ShrinksInStepsOfS4ThenSumsUpTheRest) {
  // The selection screen at 1920 × 1080 is 834 × 164: ten tiles of 76 fit in one row; from 60
  // down two rows fit; at 40 eighteen columns and two rows, 36 cells.
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  ASSERT_EQ(l.sel.Max.X - l.sel.Min.X, 834);
  ASSERT_EQ(l.sel.Max.Y - l.sel.Min.Y, 164);
  // From 37 units on, the 36 cells no longer suffice and one is given up for the sum, so shown
  // drops to 35 and stays there.
  struct {
    int n, tile, cols, shown;
  } cases[] = {
      {2, 76, 10, 2},   {10, 76, 10, 10}, {11, 68, 11, 11}, {12, 64, 12, 12},
      {13, 60, 12, 13}, {24, 60, 12, 24}, {25, 56, 13, 25}, {35, 40, 18, 35},
      {36, 40, 18, 36}, {37, 40, 18, 35}, {40, 40, 18, 35}, {500, 40, 18, 35},
  };
  for (const auto& c : cases) {
    const groupFit g = l.groupGrid(c.n);
    EXPECT_EQ(g, (groupFit{c.tile, c.cols, c.shown, 8, 4})) << c.n;
  }
  // A scaled layout scales every step.
  const hudLayout big = computeHUDLayoutAt(3840, 2160, 1.5);
  EXPECT_EQ(big.groupGrid(2).tile, big.px(76));
  EXPECT_EQ(big.groupGrid(2).gap, big.px(4));
  EXPECT_GE(big.groupGrid(1000).tile, big.px(40));
  // The search stops at the last size not below px(40), so one more step down would pass that
  // limit. The smallest tile may therefore be slightly larger than px(40) when the steps do not
  // land on it.
  EXPECT_LT(big.groupGrid(1000).tile - big.px(4), big.px(40));
}

TEST(GroupGrid, SelectionUnitAtAnswersFromTheShownGroupOnly) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const selView v = group(40);
  h.setShown(v);
  const groupFit g = l.groupGrid(40);
  ASSERT_EQ(g.shown, 35);
  // Repeats the tile arithmetic independently of the panel, in screen coordinates. With 18
  // columns, tile 18 starts the second row and index 35 is its last column, the overflow cell.
  auto corner = [&](int i) {
    return std::pair{l.sel.Min.X + g.pad + (i % g.cols) * (g.tile + g.gap),
                     l.sel.Min.Y + g.pad + (i / g.cols) * (g.tile + g.gap)};
  };
  // A tile owns its left and top edges but not its right and bottom ones: 39.99 still hits a tile
  // of 40, while 40 falls in the gap.
  struct {
    const char* where;
    double dx, dy;  // from the corner of tile `tile`
    int tile;
    bool ok;
  } cases[] = {
      {"top-left corner", 0, 0, 0, true},
      {"inside", 20.5, 30.25, 0, true},
      {"last pixel", g.tile - 0.01, g.tile - 0.01, 0, true},
      {"right edge", static_cast<double>(g.tile), 5, 0, false},
      {"bottom edge", 5, static_cast<double>(g.tile), 0, false},
      {"second row", 1, 1, 18, true},
      {"last shown tile", 10, 10, 34, true},
      {"the overflow cell", 10, 10, 35, false},
      {"the left margin", -3, 10, 0, false},
  };
  for (const auto& c : cases) {
    const auto [x, y] = corner(c.tile);
    // Starts from a value no tile has, so a miss must be seen to write 0 and not merely leave the
    // id alone.
    uint64_t id = 7;
    EXPECT_EQ(h.SelectionUnitAt(x + c.dx, y + c.dy, id), c.ok) << c.where;
    EXPECT_EQ(id, c.ok ? v.tiles[static_cast<size_t>(c.tile)].id : 0) << c.where;
  }
  uint64_t id = 0;
  // The x here lies within column 0, so only the height makes this point miss.
  EXPECT_FALSE(h.SelectionUnitAt(l.sel.Min.X + 20, l.sel.Max.Y - l.px(10), id)) << "the footer";
  EXPECT_FALSE(h.SelectionUnitAt(l.sel.Min.X - 1, l.sel.Min.Y + 20, id)) << "outside the panel";
  // Comparisons with NaN are false, so such a point must fall outside the panel.
  EXPECT_FALSE(h.SelectionUnitAt(std::nan(""), l.sel.Min.Y + 20, id));

  // While the panel shows a card or the overview, no tile answers, whatever the view holds.
  const auto [x0, y0] = corner(0);
  // The tiles stay in the view and only its kind changes, which shows that the kind alone decides.
  for (selKind k : {selUnit, selBuilding, selOverview}) {
    selView other = v;
    other.kind = k;
    h.setShown(other);
    EXPECT_FALSE(h.SelectionUnitAt(x0 + 10, y0 + 10, id)) << k;
  }
}

// Keeps one cursor point inside tile 0 and changes the selection beneath it. The answer has to
// switch together with the picture, or a click would pick a unit the player does not see there.
TEST(GroupGrid, HitTestFollowsThePaintedGroupUntilTheNextRepaint) {
  seltest::bench b;
  world::World& w = *b.world;
  auto& h = *b.hud;
  std::vector<uint64_t> first, second;
  for (int i = 0; i < 3; ++i) first.push_back(w.SpawnUnit(UnitType::Mite, 0, 100 + 40 * i, 100)->ID);
  for (int i = 0; i < 2; ++i) second.push_back(w.SpawnUnit(UnitType::Spiderling, 0, 400 + 40 * i, 100)->ID);
  const hudLayout& l = h.lay();
  const double x = l.sel.Min.X + l.px(8) + 10, y = l.sel.Min.Y + l.px(8) + 10;  // inside tile 0
  auto frame = [&](const std::vector<uint64_t>& selected) {
    h.Update(w, w.Players[0], selected, 0, 0, 1920, 1080, 1.0 / 60);
  };
  uint64_t id = 0;
  h.SetRail({}, first);
  frame(first);
  ASSERT_TRUE(h.SelectionUnitAt(x, y, id));
  EXPECT_EQ(id, first[0]);

  // A new selection whose command card is not built yet: the panel keeps its picture, and the hit
  // test the tiles on it.
  frame(second);
  ASSERT_TRUE(h.SelectionUnitAt(x, y, id));
  EXPECT_EQ(id, first[0]);
  // Handing over the rail for the second selection is what lets the next frame replace the
  // picture.
  h.SetRail({}, second);
  frame(second);
  ASSERT_TRUE(h.SelectionUnitAt(x, y, id));
  EXPECT_EQ(id, second[0]);

  // One unit: a card, where no tile answers.
  const std::vector<uint64_t> one{first[1]};
  h.SetRail({}, one);
  frame(one);
  EXPECT_FALSE(h.SelectionUnitAt(x, y, id));
}

// Green needs more than 0.6 of the maximum and red starts at exactly 0.3, so the cases sit on both
// sides of each limit. The fill is rounded to the nearest pixel by adding 0.5 and truncating.
TEST(GroupTile, HealthColoursAndTheRedTint) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const int size = 60, w = hudart::CellWell(size), iw = size - 2 * w, bh = std::max(3, l.px(4));
  const int by = size - w - bh;
  const gr green{92, 224, 106, 255}, amber{240, 192, 64, 255}, red{240, 64, 64, 255};
  struct {
    int hp, maxHP;
    gr colour;
    int filled;
    bool tint;
  } cases[] = {
      {61, 100, green, static_cast<int>(iw * 0.61 + 0.5), false},
      {60, 100, amber, static_cast<int>(iw * 0.6 + 0.5), false},
      {31, 100, amber, static_cast<int>(iw * 0.31 + 0.5), false},
      {30, 100, red, static_cast<int>(iw * 0.3 + 0.5), true},
      {1, 100, red, static_cast<int>(iw * 0.01 + 0.5), true},
      {150, 100, green, iw, false},  // above the maximum: full, no further
      {0, 0, green, 0, true},        // a maximum of 0: green, filled by 0/1
  };
  // A full-health tile has no tint and a full bar, so outside the bar it serves as the untouched
  // picture for the other cases.
  Image plain(size, size);
  h.panel().groupTile(plain, 0, 0, size, 1, UnitType::Mite, 100, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}/{}", c.hp, c.maxHP));
    Image img(size, size);
    h.panel().groupTile(img, 0, 0, size, 1, UnitType::Mite, c.hp, c.maxHP);
    // With few hit points the fill can round to nothing: at 1/100, a width of 44 gives 0.94, which
    // truncates to 0, and there is no coloured pixel to read.
    if (c.filled > 0) {
      EXPECT_EQ(img.At(w, by), c.colour);
      EXPECT_EQ(img.At(w + c.filled - 1, by + bh - 1), c.colour);
    }
    // The pixel just after the fill is the dark bar background, or the cell's rim when the bar is
    // full. This catches a fill that is one pixel too long.
    EXPECT_EQ(img.At(w + c.filled, by), (c.filled < iw ? gr{0, 0, 0, 200} : plain.At(w + iw, by)))
        << "the bar ends at the fill";
    // The icon area: tinted pixel by pixel with blendPx (255, 40, 40) at 0.22, or left alone.
    for (auto [x, y] : {std::pair{w, w}, {size / 2, size / 2}, {size - w - 1, by - 1}}) {
      // Only the sampled pixel is copied and blended, so the expected value goes through the same
      // rounding as the tint in groupTile.
      Image want(size, size);
      want.Set(x, y, plain.At(x, y));
      if (c.tint) blendPx(want, x, y, 255, 40, 40, 255, 0.22);
      EXPECT_EQ(img.At(x, y), want.At(x, y)) << x << "," << y;
    }
    EXPECT_EQ(img.At(w - 1, w), plain.At(w - 1, w)) << "the cell's rim is not tinted";
  }
}

TEST(GroupPanel, OverflowCellAndFooter) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const selView v = group(40);
  const Image img = h.paint(v);
  const groupFit g = l.groupGrid(40);
  const int H = img.height;

  // Cell 35 (second row, column 17): the disabled cell and "+5".
  const int cx = g.pad + 17 * (g.tile + g.gap), cy = g.pad + (g.tile + g.gap);
  Image ref(img.width, img.height);
  hudart::Blit(ref, hudart::Cell(g.tile, hudart::CellDisabled, h.th()).get(), cx, cy);
  hudart::TextCentre(ref, hudart::Face(hudart::WeightBold, l.font(16)), cx + g.tile / 2,
                     cy + g.tile / 2 + l.px(6), "+5", h.th().Value);
  EXPECT_TRUE(sameIn(img, ref, MakeRect(cx, cy, cx + g.tile, cy + g.tile)));
  EXPECT_TRUE(seltest::clear(img, MakeRect(cx + g.tile, 0, img.width, cy + g.tile))) << "nothing right of it";

  // The footer: the count in the accent colour, then the types, most numerous first.
  const int fy = H - g.pad - l.px(4);
  const hudart::FontFace countFace = hudart::Face(hudart::WeightBold, l.font(14));
  const hudart::FontFace typeFace = hudart::Face(hudart::WeightMedium, l.font(14));
  Image fref(img.width, img.height);
  // Text returns where the count ends, and the type summary starts px(14) after that.
  const int end = hudart::Text(fref, countFace, g.pad, fy, "40 UNITS", h.th().AccentRGBA());
  // Of the indices 0 to 39, 14 are divisible by 3, leaving 26 Mites. The footer lists types as
  // they first appear, so this order depends on sortTiles having run.
  hudart::Text(
      fref, typeFace, end + l.px(14), fy,
      fmt::format("{} ×26   {} ×14", unit::String(UnitType::Mite), unit::String(UnitType::Spiderling)),
      h.th().Text);
  EXPECT_TRUE(sameIn(img, fref, MakeRect(0, cy + g.tile, img.width, H)));
}

TEST(GroupPanel, SummaryOnAVeryNarrowPanelKeepsItsFirstCharacter) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const selView v = group(3);
  const int pad = l.px(8);
  const hudart::FontFace countFace = hudart::Face(hudart::WeightBold, l.font(14));
  const int end = pad + hudart::Measure(countFace, "3 UNITS");
  const int H = l.sel.Max.Y - l.sel.Min.Y;
  // Leaves the summary exactly 2 pixels after the count, the px(14) space and both paddings are
  // taken off, too little for a whole name.
  Image img(end + l.px(14) + 2 * pad + 2, H);
  h.panel().paintGroup(img, v);
  const int fy = H - pad - l.px(4);
  Image ref(img.width, img.height);
  hudart::Text(ref, countFace, pad, fy, "3 UNITS", h.th().AccentRGBA());
  hudart::Text(ref, hudart::Face(hudart::WeightMedium, l.font(14)), end + l.px(14), fy,
               std::string(unit::String(v.tiles.front().typ)).substr(0, 1), h.th().Text);
  // The grid is sized from the layout and not from this image, so only the footer strip is
  // compared.
  EXPECT_TRUE(sameIn(img, ref, MakeRect(0, fy - l.px(20), img.width, H)));
}

TEST(Overview, EmptyPlayerShowsFourZeros) {
  // The race matters for the third column: its glyph comes from supplyGlyph, which is expected to
  // give the heart here.
  seltest::bench b(unit::Race::RirudiViruzezo);
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const selView v = overview(*b.world, 0);
  ASSERT_EQ(v.army + v.workers + v.structures + v.busy, 0);
  const Image img = h.paint(v);
  const int H = img.height, pad = l.px(8);
  // Columns start px(22) after the emblem's right edge at H − pad, and b0 is the baseline of the
  // numbers. Each glyph's bottom edge lies px(2) below it.
  const int x0 = H - pad + l.px(22), b0 = H / 2 - l.px(4), gz = l.px(24);
  const hudart::FontFace count = hudart::Face(hudart::WeightBold, l.font(26));
  const hudart::FontFace label = hudart::Face(hudart::WeightBold, l.font(13));
  const struct {
    hudart::Glyph g;
    const char* label;
  } cols[] = {{hudart::GlyphSword, "ARMY"},
              {hudart::GlyphPick, "WORKERS"},
              {hudart::GlyphHeart, "STRUCTURES"},
              {hudart::GlyphClock, "AT WORK"}};
  Image ref(img.width, img.height);
  for (int i = 0; i < 4; ++i) {
    const int d = x0 + i * l.px(150);
    hudart::Blit(ref, hudart::GlyphImage(cols[i].g, gz, h.th().Muted).get(), d, b0 + l.px(2) - gz);
    hudart::Text(ref, count, d + gz + l.px(8), b0, "0", h.th().Value);
    hudart::Text(ref, label, d, b0 + l.px(24), cols[i].label, h.th().Muted);
  }
  EXPECT_TRUE(sameIn(img, ref, MakeRect(x0 - 1, 0, img.width, H)));
  // The emblem sits at (pad, pad), H − 2·pad square.
  EXPECT_TRUE(seltest::clear(img, MakeRect(0, 0, pad, H)));
  // Nothing was drawn on the reference left of x0, so this demands an empty strip.
  EXPECT_TRUE(sameIn(img, ref, MakeRect(H - pad, 0, x0 - 1, H)))
      << "nothing between the emblem and the columns";
}

}  // namespace
}  // namespace corv::hud
