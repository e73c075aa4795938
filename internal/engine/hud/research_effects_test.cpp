/*
 * Checks what the HUD shows for research and for the buttons of the action rail: the effect text
 * of each upgrade, the glyph or picture an action asks for, and the animated portraits cut from
 * sprite sheets. Text and glyph lookups are driven by tables of expected results. Picture lookups
 * go through an icons object, which keeps what it has loaded, so several tests ask twice and
 * expect the very same pictures. Sheet tests write their own small asset tree and need no real
 * art.
 */
#include <gtest/gtest.h>

#include "internal/engine/hud/icons.h"

#include "internal/engine/renderer/fixture_test.h"

namespace corv::hud {
namespace {

using upgrade::UpgradeType;

TEST(ResearchText, EveryUpgrade) {
  // The position in this array is the numeric value of the UpgradeType, so the order must follow
  // the enum. Adding an upgrade means extending the array and the three 18s below together.
  const char* want[18] = {
      "Spinnerettes hit harder. +3 damage per level.",
      "Fangboi venom burns hotter. +2 venom damage a second per level.",
      "Every Spinner gains health. +10 health per level.",
      "Mites carry more per trip. +50% per trip.",
      "Brood Mothers and Tick Riders move faster. +15% speed.",
      "Tardigrades heal as they deal damage. Heals 25% of damage dealt.",
      "Every Immune cell gains health. +15 health per level.",
      "Neutrophils move faster. +15% speed.",
      "B-Cells hit harder. +3 damage per level.",
      "Platelets carry more per trip. +40% per trip.",
      "Phagocytes and T-Cells reach further. +4 range.",
      "Immune cells burst when they die. 10 damage burst on death.",
      "Clankers gain health. +25 health per level.",
      "Zapper arcs jump one more target. +1 chain target.",
      "Buzzers move faster. +15% speed.",
      "Wrenchlings carry more per trip. +50% per trip.",
      "Machines slowly repair themselves. Repairs 1 health a second.",
      "Grey Goo moves faster. +20% speed.",
  };
  // Stops the test on a size mismatch, before the loop compares texts against a table of another
  // length.
  ASSERT_EQ(researchEffects.size(), 18u);
  for (int u = 0; u < 18; ++u) EXPECT_EQ(researchText(static_cast<UpgradeType>(u)), want[u]) << u;
  // Values just below and just above the range, and one far beyond it, give empty strings from
  // both functions instead of reading outside the table.
  for (int u : {-1, 18, 99}) {
    EXPECT_EQ(researchText(static_cast<UpgradeType>(u)), "") << u;
    EXPECT_EQ(researchNumbers(static_cast<UpgradeType>(u)), "") << u;
  }
}

// Unknown values are treated differently by kind: order 5 has no glyph and returns false, while
// ability 42 falls back to the burst. Abilities 2 and 8 share the web. Build, train, research and
// empty slots have no glyph at all.
TEST(ActionGlyph, EveryKind) {
  using hudart::Glyph;
  struct {
    ui::RailKind kind;
    int order;    // for RailOrder
    int ability;  // for RailAbility
    bool ok;
    Glyph g;
  } cases[] = {
      {ui::RailOrder, 0, 0, true, hudart::GlyphSword},    {ui::RailOrder, 1, 0, true, hudart::GlyphArrow},
      {ui::RailOrder, 2, 0, true, hudart::GlyphStop},     {ui::RailOrder, 3, 0, true, hudart::GlyphShield},
      {ui::RailOrder, 4, 0, true, hudart::GlyphLoop},     {ui::RailOrder, 5, 0, false, hudart::GlyphBolt},
      {ui::RailCancel, 0, 0, true, hudart::GlyphCross},   {ui::RailAbility, 0, 2, true, hudart::GlyphWeb},
      {ui::RailAbility, 0, 8, true, hudart::GlyphWeb},    {ui::RailAbility, 0, 4, true, hudart::GlyphPlus},
      {ui::RailAbility, 0, 5, true, hudart::GlyphTarget}, {ui::RailAbility, 0, 6, true, hudart::GlyphWrench},
      {ui::RailAbility, 0, 7, true, hudart::GlyphBolt},   {ui::RailAbility, 0, 0, true, hudart::GlyphBurst},
      {ui::RailAbility, 0, 42, true, hudart::GlyphBurst}, {ui::RailSell, 0, 0, true, hudart::GlyphBolt},
      {ui::RailBuild, 0, 0, false, hudart::GlyphBolt},    {ui::RailTrain, 0, 0, false, hudart::GlyphBolt},
      {ui::RailResearch, 0, 0, false, hudart::GlyphBolt}, {ui::RailEmpty, 0, 0, false, hudart::GlyphBolt},
  };
  for (const auto& c : cases) {
    ui::RailAction a;
    a.Kind = c.kind;
    a.Order = static_cast<ui::Order>(c.order);
    a.Ability.Type = static_cast<ability::AbilityType>(c.ability);
    Glyph g = hudart::GlyphBolt;
    EXPECT_EQ(actionGlyph(a, g), c.ok) << c.kind << " " << c.order << " " << c.ability;
    // On a false return the glyph is left unchecked, so the one named in such a row is only a
    // filler.
    if (c.ok) {
      EXPECT_EQ(g, c.g) << c.kind << " " << c.order << " " << c.ability;
    }
  }
}

}  // namespace
}  // namespace corv::hud

namespace corv::hud {
namespace {

TEST(ActionIcon, ByKind) {
  icons c = newIcons();
  // Unit tests run without the sprite assets, so icons here may be none; what matters is which
  // picture each kind asks for.
  const IconPtr mite = c.unit(unit::UnitType::Mite, 48);
  if (mite) {
    EXPECT_EQ(mite->width, 48);
  }
  // Equality here is of the pointers, not of pixels, so the second request must return the stored
  // picture. It also holds when both are null for lack of art.
  EXPECT_EQ(c.unit(unit::UnitType::Mite, 48), mite) << "cached";
  EXPECT_FALSE(c.unit(static_cast<unit::UnitType>(999), 48)) << "no art";

  // The same action is reused and its fields stay filled in, so each check also shows that Kind
  // alone decides which field is read.
  ui::RailAction a;
  a.Kind = ui::RailTrain;
  a.Unit = unit::UnitType::Mite;
  EXPECT_EQ(c.actionIcon(48, a), mite);
  a.Kind = ui::RailResearch;
  a.Upgrade = upgrade::UpgradeType::BarbedSilk;
  // Research has no art of its own: the upgrade leads to the unit it improves, here Barbed Silk to
  // the Spinnerette.
  EXPECT_EQ(c.actionIcon(48, a), c.unit(unit::UnitType::Spinnerette, 48)) << "the upgrade's subject";
  a.Upgrade = static_cast<upgrade::UpgradeType>(40);
  EXPECT_FALSE(c.actionIcon(48, a)) << "an upgrade without effect";
  a.Kind = ui::RailBuild;
  a.Building = building::BuildingType::EggSac;
  EXPECT_EQ(c.actionIcon(48, a), c.building(building::BuildingType::EggSac, 48));
  // By now unit, upgrade and building are all set, yet these kinds must yield no picture.
  for (ui::RailKind k : {ui::RailOrder, ui::RailCancel, ui::RailAbility, ui::RailSell, ui::RailEmpty}) {
    a.Kind = k;
    EXPECT_FALSE(c.actionIcon(48, a)) << k;
  }
  EXPECT_EQ(UnitIcon(unit::UnitType::Mite, 48), UnitIcon(unit::UnitType::Mite, 48));
}

}  // namespace
}  // namespace corv::hud

namespace corv::hud {
namespace {

namespace fixture = renderer::fixture;

// The idle animation takes the first cell of each row and has eight frames whatever the sheet
// holds. With three rows, frames 0 to 2 come from rows 0 to 2 and frames 3 to 7 repeat row 2.
TEST(SheetIdleCells, RowsRepeatTheLast) {
  fixture::AssetTree tree;
  // The picture and its JSON description must share this name, since the lookup is given only the
  // stem.
  const std::string stem = renderer::unitSpriteName(unit::UnitType::Mite);
  // Three rows of 16-pixel cells, each row painted a colour of its own.
  fixture::writePic(tree.path("assets/sprites/units/" + stem + ".png"), fixture::paintSheet(16, 7, 3));
  fixture::writeText(tree.path("assets/sprites/units/" + stem + ".json"), R"({"cell":16,"cols":7,"rows":3})");
  const std::vector<IconPtr> cells = sheetIdleCells(stem);
  ASSERT_EQ(cells.size(), 8u);
  // Painted again in memory as the reference, so the expected colours do not pass through the
  // file.
  const grevel::render::Image sheet = fixture::paintSheet(16, 7, 3);
  const int rows[8] = {0, 1, 2, 2, 2, 2, 2, 2};
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(cells[i]->width, 16);
    // Compares the middle of the cell, away from its edges: frame 5 is taken from row 2, so it is
    // checked against y = 2 * 16 + 8 = 40.
    EXPECT_EQ(cells[i]->At(8, 8), sheet.At(8, rows[i] * 16 + 8)) << i;
  }
  EXPECT_TRUE(sheetIdleCells("").empty());
  EXPECT_TRUE(sheetIdleCells(".").empty());
  EXPECT_TRUE(sheetIdleCells("nothing-here").empty());

  // The portrait fits all eight with one crop.
  icons c = newIcons();
  // The 16-pixel cells come back as 24-pixel frames, so every frame has the size asked for, not
  // that of the sheet.
  const std::vector<IconPtr> frames = c.unitPortrait(unit::UnitType::Mite, 24);
  ASSERT_EQ(frames.size(), 8u);
  for (const IconPtr& f : frames) EXPECT_EQ(f->width, 24);
  EXPECT_EQ(c.unitPortrait(unit::UnitType::Mite, 24), frames) << "cached";
}

// Missing art is no error: portraits come back as empty lists and a single icon as null. Callers
// must check before they take a first frame.
TEST(UnitPortrait, WithoutArtIsEmpty) {
  fixture::AssetTree tree;  // an empty tree
  icons c = newIcons();
  EXPECT_TRUE(c.unitPortrait(unit::UnitType::Spiderling, 48).empty());
  EXPECT_TRUE(c.buildingPortrait(building::BuildingType::EggSac, 48).empty());
  EXPECT_FALSE(c.unit(unit::UnitType::Spiderling, 48));
}

}  // namespace
}  // namespace corv::hud
