// The readout painters shared by the resource tab, the tooltips and the selection panel, and the
// two orders of unit types.
#include "internal/engine/hud/hud_readouts.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "internal/engine/hud/help.h"
#include "internal/engine/hud/selection_test.h"

namespace corv::hud {
namespace {

using hudart::MakeRect;
using seltest::sameIn;
using unit::Race;
using unit::UnitType;

// Checks the supply rule on both sides of each threshold, then the income clamp, then the glyph
// choice for each race.
TEST(ResourceReadouts, SupplyColoursIncomeAndGlyphs) {
  const hudart::Theme t = hudart::ThemeFor(Race::Rivuziva);
  const hudart::RGBA amber{255, 190, 60, 255};
  struct {
    int supply, limit;
    bool blocked;
    hudart::RGBA colour;
    std::string second;
  } cases[] = {
      {199, 200, false, t.Value, ""},  // the limit is the cap: never amber
      {198, 200, false, t.Value, ""},
      {18, 20, false, amber, ""},    // two left
      {17, 20, false, t.Value, ""},  // three left
      {20, 20, true, t.Warn, "BLOCKED"},
      {200, 200, false, t.Value, ""},  // at the cap the tab never reports blocked
  };
  for (const auto& c : cases) {
    resourceView v;
    v.supply = c.supply;
    v.limit = c.limit;
    v.blocked = c.blocked;
    const readout r = resourceReadouts(v, Race::Rivuziva, t)[2];
    EXPECT_EQ(r.text, fmt::format("{}/{}", c.supply, c.limit));
    EXPECT_EQ(r.tc, c.colour) << r.text;
    EXPECT_EQ(r.second, c.second) << r.text;
    // The second text's colour matters only when there is such a text; otherwise resourceReadouts
    // leaves it at its default.
    if (!c.second.empty()) {
      EXPECT_EQ(r.sc, t.Warn);
    }
    EXPECT_EQ(r.gc, t.Text);
  }

  // One income is negative and one positive, so both sides of the clamp at 0 are seen: -40 must
  // read "+0/min" while 212 passes through.
  resourceView v;
  v.energy = 350;
  v.biomass = 75;
  v.incomeE = -40;
  v.incomeB = 212;
  const auto r = resourceReadouts(v, Race::Vavuzoviv, t);
  // The extra parentheses around readout{...} are needed: the preprocessor would otherwise split
  // the macro's arguments at the commas inside the braces.
  EXPECT_EQ(r[0], (readout{hudart::GlyphBolt, energyColour, "350", t.Value, "+0/min", t.Muted}))
      << "a negative income shows as none";
  EXPECT_EQ(r[1], (readout{hudart::GlyphCanister, biomassColour, "75", t.Value, "+212/min", t.Muted}));

  // The last row casts 7, which matches none of the named cases, to reach the default branch of
  // all three switches.
  const struct {
    Race race;
    hudart::Glyph e, b, s;
  } glyphs[] = {
      {Race::Rivuziva, hudart::GlyphFlame, hudart::GlyphCluster, hudart::GlyphEgg},
      {Race::RirudiViruzezo, hudart::GlyphHexagon, hudart::GlyphRingedDisc, hudart::GlyphHeart},
      {Race::Vavuzoviv, hudart::GlyphBolt, hudart::GlyphCanister, hudart::GlyphBattery},
      {static_cast<Race>(7), hudart::GlyphBolt, hudart::GlyphCanister, hudart::GlyphBattery},
  };
  for (const auto& g : glyphs) {
    EXPECT_EQ(energyGlyph(g.race), g.e);
    EXPECT_EQ(biomassGlyph(g.race), g.b);
    EXPECT_EQ(supplyGlyph(g.race), g.s);
  }
}

// Compares the computed row with its formulas, then a painted column with a reference built by
// hand from the same glyph and text calls.
TEST(ResourceReadouts, ColumnPlacement) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const hudart::Theme t = hudart::ThemeFor(Race::Rivuziva);
  const int w = l.res.Max.X - l.res.Min.X, h = l.res.Max.Y - l.res.Min.Y;
  const resourceRow row = resourceRowFor(l, w, h);
  EXPECT_EQ(row.x0, l.px(96));
  EXPECT_EQ(row.cw, (w - l.px(96)) / 3);
  EXPECT_EQ(row.by, h / 2 + l.px(7));

  // Blocked supply is chosen because it has a second text, so the gap after the main text is
  // covered as well.
  resourceView v;
  v.supply = 20;
  v.limit = 20;
  v.blocked = true;
  const readout r = resourceReadouts(v, Race::Rivuziva, t)[2];
  Image img(w, h);
  resourceColumn(img, l, row, 2, r);
  const int x = row.x0 + 2 * row.cw + l.px(10);
  Image ref(w, h);
  hudart::Blit(ref, hudart::GlyphImage(hudart::GlyphEgg, row.gs, t.Text).get(), x, (h - row.gs) / 2);
  // The second text has no fixed place: it depends on where "20/20" ends, so the reference must
  // chain from the returned x just as the painter does.
  const int end = hudart::Text(ref, row.main, x + row.gs + l.px(7), row.by, "20/20", t.Warn);
  hudart::Text(ref, row.small, end + l.px(6), row.by, "BLOCKED", t.Warn);
  EXPECT_TRUE(sameIn(img, ref, MakeRect(0, 0, w, h)));
}

TEST(CostRow, ItemsInOrderAndAZeroLeavesNoGap) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const hudart::Theme t = hudart::ThemeFor(Race::RirudiViruzezo);
  // Supply and time are left at their defaults, which must produce no items.
  ui::RailAction research;
  research.Cost = {100, 50};
  auto items = costReadouts(research, Race::RirudiViruzezo, t);
  // An assertion rather than an expectation: with fewer items the indexing below would read past
  // the end.
  ASSERT_EQ(items.size(), 2u) << "a research with no supply and no time";
  EXPECT_EQ(items[0], (readout{hudart::GlyphHexagon, energyColour, "100", t.Value, "", {}}));
  EXPECT_EQ(items[1], (readout{hudart::GlyphRingedDisc, biomassColour, "50", t.Value, "", {}}));

  ui::RailAction train;
  train.Cost = {0, 75};
  train.Supply = 2;
  // 24.5 is exact in binary, so this is a true tie, and formatting without decimals rounds it to
  // the even 24 rather than to 25.
  train.Time = 24.5;
  items = costReadouts(train, Race::RirudiViruzezo, t);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "75");
  EXPECT_EQ(items[1], (readout{hudart::GlyphHeart, t.Text, "2", t.Value, "", {}}));
  EXPECT_EQ(items[2], (readout{hudart::GlyphClock, t.Text, "24s", t.Value, "", {}})) << "halves to even";
  EXPECT_TRUE(hasCostRow(train));
  EXPECT_FALSE(hasCostRow(ui::RailAction{}));

  // Painted: the biomass item starts at the pen, each next one px(16) after the text before it.
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(14));
  // The reference is painted with costItem itself, so this part proves only how costRow chains its
  // items. The single item further down is compared with plain glyph and text calls, which covers
  // costItem's own offsets.
  Image img(400, 40), ref(400, 40);
  const int end = costRow(img, l, 20, 30, train, Race::RirudiViruzezo, t);
  int x = 20;
  for (const readout& r : items) x = costItem(ref, l, face, x, 30, r, t);
  EXPECT_EQ(end, x);
  EXPECT_TRUE(sameIn(img, ref, MakeRect(0, 0, 400, 40)));
  Image one(100, 40), oneRef(100, 40);
  costItem(one, l, face, 20, 30, items[0], t);
  const int gz = l.px(17);
  hudart::Blit(oneRef, hudart::GlyphImage(hudart::GlyphRingedDisc, gz, biomassColour).get(), 20,
               30 + l.px(3) - gz);
  hudart::Text(oneRef, face, 20 + gz + l.px(4), 30, "75", t.Value);
  EXPECT_TRUE(sameIn(one, oneRef, MakeRect(0, 0, 100, 40)));
  // An action without costs must hand the pen back unmoved, here 20.
  EXPECT_EQ(costRow(img, l, 20, 30, ui::RailAction{}, Race::RirudiViruzezo, t), 20);
}

TEST(StatChips, ShortChipsStandS78ApartALongOnePushes) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const hudart::Theme t = hudart::ThemeFor(Race::Rivuziva);
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(15));
  Image img(600, 60);
  std::vector<statTip> tips;
  // The pen starts at (10, 40) in the panel, and the origin (700, 900) is far from it, so a tip
  // recorded without the shift to screen coordinates would show up at once.
  statPen pen{10, 40, {700, 900}};
  statChip(img, l, pen, hudart::GlyphArmour, "2", t, tips);
  statChip(img, l, pen, hudart::GlyphCrosshair, "3", t, tips);
  // Must be wide enough that its end plus px(16) passes the px(78) step; otherwise the fourth chip
  // would land on the grid and the pushing would go untested.
  const std::string longText = "12 concussive";
  statChip(img, l, pen, hudart::GlyphBurst, longText, t, tips);
  statChip(img, l, pen, hudart::GlyphSpeed, "88", t, tips);
  ASSERT_EQ(tips.size(), 4u);
  EXPECT_EQ(tips[1].r.Min.X - tips[0].r.Min.X, l.px(78));
  EXPECT_EQ(tips[2].r.Min.X - tips[1].r.Min.X, l.px(78));
  // The third chip starts two steps of px(78) after 10; its glyph, the px(5) gap and the measured
  // text follow.
  const int textEnd = 10 + 2 * l.px(78) + l.px(18) + l.px(5) + hudart::Measure(face, longText);
  EXPECT_EQ(tips[2].r,
            MakeRect(700 + 10 + 2 * l.px(78), 900 + 40 - l.px(18), 700 + textEnd, 900 + 40 + l.px(4)));
  EXPECT_EQ(tips[3].r.Min.X, tips[2].r.Max.X + l.px(16));
  // Tips are in screen pixels and the pen is in panel pixels, so the origin's 700 is taken off
  // before comparing.
  EXPECT_EQ(pen.x, tips[3].r.Min.X - 700 + l.px(78)) << "the pen after a short chip";
  EXPECT_EQ(tips[3].g, hudart::GlyphSpeed);

  // 150.5 and 2.5 are exact ties that round to the even neighbour, hence "150" and "2".
  selView unitV;
  unitV.kind = selUnit;
  unitV.armour = 1;
  unitV.attack = 9;
  unitV.rng = 150.5;
  unitV.speed = 2.5;
  EXPECT_EQ(statReadouts(unitV, unit::DamageType::Explosive),
            (std::vector<std::pair<hudart::Glyph, std::string>>{{hudart::GlyphArmour, "1"},
                                                                {hudart::GlyphBurst, "9 explosive"},
                                                                {hudart::GlyphCrosshair, "150"},
                                                                {hudart::GlyphSpeed, "2"}}));
  // Attack keeps its default, so damage and range are expected to be absent, and a building gets
  // no speed chip.
  selView structure;
  structure.kind = selBuilding;
  structure.armour = 2;
  EXPECT_EQ(statReadouts(structure, unit::DamageType::Normal),
            (std::vector<std::pair<hudart::Glyph, std::string>>{{hudart::GlyphArmour, "2"}}));
}

TEST(UnitOrders, TilesByCountThenTypeThenID) {
  // Three of type A (Spiderling) and five of type B (TCell), in a scrambled order.
  std::vector<selTile> tiles;
  // The larger group is added second and the IDs are out of order, so the wanted result cannot
  // come from insertion order.
  for (uint64_t id : {31, 7, 19}) tiles.push_back({id, UnitType::Spiderling, 10, 10});
  for (uint64_t id : {44, 3, 12, 28, 9}) tiles.push_back({id, UnitType::TCell, 10, 10});
  // The five TCell tiles come first by count, then the three Spiderling tiles, each group by
  // rising ID.
  const std::vector<uint64_t> want{3, 9, 12, 28, 44, 7, 19, 31};
  uint32_t seed = 12345;
  for (int round = 0; round < 40; ++round) {
    // Walks from the last index down to 1, swapping each tile with one at or before it. The
    // unsigned seed wraps by definition, and shifting by 8 drops the low bits, which repeat with
    // short periods in a generator of this kind. The same seed gives the same orders on each run.
    for (size_t i = tiles.size() - 1; i > 0; --i) {  // a shuffle of our own, seeded
      seed = seed * 1664525u + 1013904223u;
      std::swap(tiles[i], tiles[(seed >> 8) % (i + 1)]);
    }
    // Sorting a copy leaves the tiles shuffled, so each round goes on from the last order and not
    // from a sorted one.
    std::vector<selTile> sorted = tiles;
    sortTiles(sorted);
    std::vector<uint64_t> ids;
    for (const selTile& t : sorted) ids.push_back(t.id);
    ASSERT_EQ(ids, want) << "round " << round;
  }
  // Equal counts: the lower type number first.
  std::vector<selTile> pair{{5, UnitType::TCell, 1, 1}, {6, UnitType::Mite, 1, 1}};
  sortTiles(pair);
  EXPECT_EQ(pair.front().typ, UnitType::Mite);
}

TEST(UnitOrders, RosterByCostThenTypeWithoutWorkers) {
  // Tries each ordered pair, including a type with itself, where the result must be false:
  // std::sort requires that of a comparator.
  for (int a = 0; a < unit::NumUnitTypes; ++a)
    for (int b = 0; b < unit::NumUnitTypes; ++b) {
      const auto ta = static_cast<UnitType>(a), tb = static_cast<UnitType>(b);
      const unit::Stats sa = unit::StatsFor(ta), sb = unit::StatsFor(tb);
      const int va = sa.CostEnergy + sa.CostBiomass, vb = sb.CostEnergy + sb.CostBiomass;
      EXPECT_EQ(rosterBefore(ta, tb), va < vb || (va == vb && a < b)) << a << " " << b;
    }
  int equalPairs = 0;
  for (Race r : {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}) {
    const std::vector<UnitType> roster = rosterOf(r);
    EXPECT_TRUE(std::is_sorted(roster.begin(), roster.end(), rosterBefore));
    for (UnitType u : roster) EXPECT_FALSE(unit::IsWorker(u)) << unit::String(u);
    // Starts at 1 because each entry is compared with the one before it; in a sorted roster equal
    // values stand side by side.
    for (size_t i = 1; i < roster.size(); ++i)
      if (unit::Value(roster[i - 1]) == unit::Value(roster[i])) ++equalPairs;
  }
  // Without at least one tie, the sorted check above would pass even if rosterBefore ignored the
  // type number.
  EXPECT_GT(equalPairs, 0) << "the table has types of equal cost, so the tie rule is exercised";
}

}  // namespace
}  // namespace corv::hud
