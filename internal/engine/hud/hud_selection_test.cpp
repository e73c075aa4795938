// The single cards of the selection panel and the small painters they share. Geometry is pinned by
// exact pixels: a region of the card is compared with the same text or cell painted alone at the
// place the card must use, and bars and blends by their computed colours.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/selection_test.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::hud {
namespace {

using building::BuildingType;
using gr = grevel::render::Pixel;
using hudart::MakeRect;
using seltest::sameIn;
using unit::UnitType;

constexpr hudart::RGBA kWhite{255, 255, 255, 255};

// Converts the renderer's player colour to the hudart type channel by channel, alpha included, so
// expected frames and the meal line follow the owner index instead of fixed colours.
hudart::RGBA team(int owner) {
  const auto c = renderer::PlayerColor(owner);
  return {c.r, c.g, c.b, c.a};
}

// Where the card puts its pieces (panel coordinates).
struct cardGeom {
  // The fields are plain copies taken when the object is built. A test that narrows the layout's
  // sel rectangle has to do so first, or W and avail would still describe the old width.
  int pad, x0, titleY, barY, statY, W, avail;
  explicit cardGeom(const hudLayout& l) {
    pad = l.px(8);
    x0 = l.portraitSide() + pad + l.px(18);
    titleY = pad + l.px(24);
    barY = titleY + l.px(12);
    // The first px(16) is the height of the health bar and px(22) the drop from its bottom edge to
    // the stat line. Text below the stats starts another px(24) down, which the tests add
    // themselves.
    statY = barY + l.px(16) + l.px(22);
    W = l.sel.Max.X - l.sel.Min.X;
    // The column keeps one pad free at the right edge. With W 420, x0 150 and pad 8, for example,
    // lines of text have 262 pixels.
    avail = W - x0 - pad;
  }
};

// Fills a card from the unit's own stats at full health. Owner, meal and the like keep selView's
// defaults, so each test sets the ones it compares.
selView unitCard(UnitType t) {
  selView v;
  v.kind = selUnit;
  v.own = true;
  v.utype = t;
  const unit::Stats s = unit::StatsFor(t);
  v.hp = v.maxHP = s.MaxHP;
  v.armour = s.Armor;
  v.attack = s.Attack;
  v.rng = s.AttackRange;
  v.speed = s.Speed;
  return v;
}

// A finished structure at full health with a fixed armour of 2. Attack and range are not taken
// from the stats, so an armed structure needs them set by the test, and built has to be lowered to
// reach the construction bar.
selView structureCard(BuildingType b) {
  selView v;
  v.kind = selBuilding;
  v.own = true;
  v.btype = b;
  v.hp = v.maxHP = building::StatsFor(b).MaxHP;
  v.armour = 2;
  v.built = 1;
  return v;
}

// A zero maximum leaves no fraction to compute from 5 / 0. The card must then draw the bar as if
// the fraction were 1 and still print both numbers as they are.
TEST(SelectionCard, HealthBarOfAZeroMaximumIsFullGreenOverZero) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const cardGeom g(l);
  selView v = unitCard(UnitType::Mite);
  v.hp = 5;
  v.maxHP = 0;
  v.owner = 1;
  const Image img = h.paint(v);

  // The bar alone with its label, where the card must put it.
  const int barW = std::min(l.px(330), g.avail);
  Image ref(img.width, img.height);
  // The fill's top row is lightened by 1.18 and truncated: 92 gives 108, 224 would give 264 and is
  // capped at 255, and 106 gives 125. The frame takes the colour of owner 1, matching v.owner.
  h.panel().bar(ref, g.x0, g.barY, barW, l.px(16), 1, {92, 224, 106, 255}, team(1));
  const hudart::FontFace f = bold(l, 13);
  hudart::Outlined(ref, f, g.x0 + (barW - hudart::Measure(f, "5 / 0")) / 2, g.barY + l.px(13), "5 / 0",
                   kWhite);
  // The rectangle is one pixel larger on each side than the bar, because the frame is drawn around
  // the given width and height, not inside them.
  EXPECT_TRUE(sameIn(img, ref, MakeRect(g.x0 - 1, g.barY - 1, g.x0 + barW + 1, g.barY + l.px(16) + 1)));
  // Full and green: the top row at the right end is green × 1.18.
  EXPECT_EQ(img.At(g.x0 + barW - 2, g.barY), (gr{108, 255, 125, 255}));
}

// The tips a paint records tell which stats the card drew, and in which order. Attack decides
// whether damage and range appear, and speed appears for units only.
TEST(SelectionCard, StatEntriesByWhatTheSelectionIs) {
  using hudart::Glyph;
  struct {
    const char* name;
    selView v;
    std::vector<Glyph> want;
  } cases[] = {
      {"armed unit",
       unitCard(UnitType::Spinnerette),
       {hudart::GlyphArmour, hudart::GlyphBurst, hudart::GlyphCrosshair, hudart::GlyphSpeed}},
      {"unarmed unit", unitCard(UnitType::Mite), {hudart::GlyphArmour, hudart::GlyphSpeed}},
      {"unarmed structure", structureCard(BuildingType::EggSac), {hudart::GlyphArmour}},
      {"armed structure",
       structureCard(BuildingType::WebTrap),
       {hudart::GlyphArmour, hudart::GlyphBurst, hudart::GlyphCrosshair}},
  };
  // Forces the unarmed case whatever attack the stats table gives this unit.
  cases[1].v.attack = 0;
  // These checks guard the premises of the table: if a balance change disarmed the armed unit or
  // armed the structure, the test stops here instead of reporting a wrong glyph list.
  ASSERT_GT(cases[0].v.attack, 0);
  ASSERT_EQ(building::StatsFor(BuildingType::EggSac).Attack, 0);
  ASSERT_GT(building::StatsFor(BuildingType::WebTrap).Attack, 0);
  cases[3].v.attack = building::StatsFor(BuildingType::WebTrap).Attack;
  cases[3].v.rng = building::StatsFor(BuildingType::WebTrap).AttackRange;

  seltest::bench b;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    b.hud->paint(c.v);
    // Compared as a vector, so a missing, extra or reordered icon fails.
    std::vector<Glyph> got;
    for (const statTip& t : b.hud->tips()) got.push_back(t.g);
    EXPECT_EQ(got, c.want);
  }
}

// Each stat starts at the later of two places: px(78) after the previous start, or px(16) after
// the previous end. If px(n) were n, a text 80 wide would end at 18 + 5 + 80 = 103, so the next
// stat would start at 119 and not at 78.
TEST(SelectionCard, StatTipsAreScreenRectanglesAtLeastS78Apart) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const cardGeom g(l);
  selView v = unitCard(UnitType::Spinnerette);
  v.armour = 2;
  v.attack = 12;
  v.rng = 130;
  v.speed = 88;
  h.paint(v);
  const auto& tips = h.tips();
  ASSERT_EQ(tips.size(), 4u);

  const hudart::FontFace f = medium(l, 15);
  // Painting works in panel coordinates while tips are kept in screen coordinates, so each
  // expected rectangle is shifted by the corner of sel.
  const int ox = l.sel.Min.X, oy = l.sel.Min.Y;
  const int top = oy + g.statY - l.px(18), bottom = oy + g.statY + l.px(4);
  // The glyph takes px(18) and the gap before the text px(5). The rectangle covers glyph, gap and
  // text, so hovering over the number works as well as hovering over the icon.
  const int textAt = l.px(18) + l.px(5);
  // Armour "2" is short: damage starts px(78) after it.
  EXPECT_EQ(tips[0].r, MakeRect(ox + g.x0, top, ox + g.x0 + textAt + hudart::Measure(f, "2"), bottom));
  const int dx = g.x0 + l.px(78);
  const std::string dmg = fmt::format("12 {}", damageName(unit::StatsFor(UnitType::Spinnerette).Damage));
  EXPECT_EQ(tips[1].r, MakeRect(ox + dx, top, ox + dx + textAt + hudart::Measure(f, dmg), bottom));
  // The damage text is long: range starts px(16) after its end.
  ASSERT_GT(textAt + hudart::Measure(f, dmg) + l.px(16), l.px(78));
  // Measured from the end of the damage text. The assertion above makes sure the long-text rule is
  // the one in force, otherwise this would test the px(78) step again.
  EXPECT_EQ(tips[2].r.Min.X, tips[1].r.Max.X + l.px(16));
  EXPECT_EQ(tips[3].r.Min.X, tips[2].r.Min.X + l.px(78)) << "\"130\" is short";

  // The stat tooltip answers inside a rectangle (Max exclusive) and no longer after a repaint.
  EXPECT_EQ(h.panel().statTipAt(tips[0].r.Min.X, tips[0].r.Min.Y)->title, "Armour");
  // Half a pixel inside the far corner still hits, since the point is fractional and only Max
  // itself is outside.
  EXPECT_EQ(h.panel().statTipAt(tips[3].r.Max.X - 0.5, tips[3].r.Max.Y - 0.5)->title, "Speed");
  EXPECT_FALSE(h.panel().statTipAt(tips[0].r.Max.X, tips[0].r.Min.Y));
  EXPECT_FALSE(h.panel().statTipAt(tips[0].r.Min.X, tips[0].r.Max.Y));
  // Copied by value, so the rectangle is still known after the repaint has emptied the recorded
  // tips.
  const Rect armour = tips[0].r;
  h.paint(selView{});
  EXPECT_TRUE(h.tips().empty());
  EXPECT_FALSE(h.panel().statTipAt(armour.Min.X, armour.Min.Y));
}

TEST(SelectionCard, LongLinesAreCutToTheColumn) {
  seltest::bench b;
  auto& h = *b.hud;
  // A narrow panel, so that the matchup and the digestion line cannot fit.
  h.lay().sel.Max.X = h.lay().sel.Min.X + 420;
  const hudLayout& l = h.lay();
  // Has to come after the narrowing, because cardGeom copies the width.
  const cardGeom g(l);
  selView v = unitCard(UnitType::Widow);
  v.owner = 0;
  v.hasMeal = true;
  v.meal = UnitType::DaddyLongLegs;
  v.mealPct = 42;
  const Image img = h.paint(v);

  const hudart::FontFace f = medium(l, 13);
  const int matchY = g.statY + l.px(24), mealY = matchY + l.px(20);
  const std::string matchup = hudart::Fit(f, unitMatchup(v.utype), g.avail);
  const std::string meal = hudart::Fit(
      f, fmt::format("Digesting a {}  42%  —  kill it and the meal bursts out", unit::String(v.meal)),
      g.avail);
  // Both lines must really have been shortened. If the panel or the texts changed so that they
  // fit, the comparison below would pass without testing the cut.
  ASSERT_NE(matchup, unitMatchup(v.utype));
  ASSERT_TRUE(meal.ends_with("…")) << meal;
  Image ref(img.width, img.height);
  hudart::Text(ref, f, g.x0, matchY, matchup, h.th().Text);
  hudart::Text(ref, f, g.x0, mealY, meal, team(0));
  const int asc = hudart::Ascent(f);
  // Reaches to the panel's right edge g.W, past the column's end, so text running over the column
  // would show as a difference. The vertical range spans both baselines with room for ascenders
  // and descenders.
  EXPECT_TRUE(sameIn(img, ref, MakeRect(g.x0 - 1, matchY - asc - 2, g.W, mealY + 5)));
}

TEST(SelectionCard, RoleTextShowsTwoLinesAtMost) {
  seltest::bench b;
  auto& h = *b.hud;
  h.lay().sel.Max.X = h.lay().sel.Min.X + 340;
  const hudLayout& l = h.lay();
  const cardGeom g(l);
  selView v = structureCard(BuildingType::EggSac);
  const Image img = h.paint(v);
  const hudart::FontFace f = medium(l, 13);
  const std::vector<std::string> lines =
      hudart::Wrap(f, buildingRole(v.btype, unit::Race::Rivuziva), g.avail);
  // With fewer than three wrapped lines there would be nothing to leave out, and the limit of two
  // would go untested.
  ASSERT_GE(lines.size(), 3u);
  const int y = g.statY + l.px(24);
  Image ref(img.width, img.height);
  hudart::Text(ref, f, g.x0, y, lines[0], h.th().Text);
  hudart::Text(ref, f, g.x0, y + l.px(18), lines[1], h.th().Text);
  // The region runs to the bottom right corner of the picture, where the reference is empty, so a
  // third line anywhere below would fail.
  EXPECT_TRUE(sameIn(img, ref, MakeRect(g.x0 - 1, y - hudart::Ascent(f) - 2, img.width, img.height)))
      << "two lines, and nothing where a third would go";
}

// The order is: construction first, then research, then the training queue. Each step paints a
// view with several states set and compares it with one that has only the winning state.
TEST(SelectionCard, WhatAStructureShowsByPrecedence) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const cardGeom g(l);

  selView both = structureCard(BuildingType::CocoonCluster);
  both.producer = true;
  both.maxQueue = 5;
  both.queue = {UnitType::Spiderling};
  both.researching = true;
  both.upgrade = upgrade::UpgradeType::BarbedSilk;
  both.progress = 0.25;
  both.remaining = 12;
  // Same progress and remaining time as the combined view, with everything about training removed,
  // so a pixel difference can only come from the queue showing through.
  selView research = both;
  research.producer = false;
  research.queue.clear();
  selView training = both;
  training.researching = false;
  EXPECT_TRUE(sameIn(h.paint(both), h.paint(research), MakeRect(0, 0, g.W, l.sel.Max.Y - l.sel.Min.Y)))
      << "researching and training together show the research row";
  // The counterpart of the check above: it proves the two rows look different, so the equality
  // says something about precedence.
  EXPECT_FALSE(sameIn(h.paint(both), h.paint(training), MakeRect(0, 0, g.W, l.sel.Max.Y - l.sel.Min.Y)));
  // Each row S(6) above the line of text it replaces, as wide as the column.
  const int rowY = g.statY + l.px(24) - l.px(6);
  for (const selView* v : {&research, &training}) {
    const Image card = h.paint(*v);
    Image ref(card.width, card.height);
    if (v->researching) {
      h.panel().researchRow(ref, g.x0, rowY, g.avail, *v);
    } else {
      h.panel().queueRow(ref, g.x0, rowY, g.avail, *v);
    }
    EXPECT_TRUE(sameIn(card, ref, MakeRect(g.x0 - 1, rowY - 1, card.width, card.height)))
        << (v->researching ? "research row" : "queue row");
  }

  // Unfinished: the construction bar, never the power warning nor a row.
  selView rising = both;
  // 0.4 becomes the label "Constructing  40%". The view keeps its queue, its research and now the
  // missing power, and all three must stay hidden until the structure is finished.
  rising.built = 0.4;
  rising.unpowered = true;
  selView plain = structureCard(BuildingType::CocoonCluster);
  plain.built = 0.4;
  const Image img = h.paint(rising);
  EXPECT_TRUE(sameIn(img, h.paint(plain), MakeRect(0, 0, img.width, img.height)));
  Image ref(img.width, img.height);
  const int y = g.statY + l.px(24);
  h.panel().progress(ref, g.x0, y, std::min(l.px(330), g.avail), "Constructing  40%", 0.4);
  EXPECT_TRUE(sameIn(img, ref, MakeRect(g.x0 - 1, y - 1, img.width, img.height)));

  // Finished and unpowered: the warning, and the role text S(22) lower.
  selView dark = structureCard(BuildingType::CocoonCluster);
  // Neither producer nor researching is set here, so the role text is what follows the warning.
  dark.unpowered = true;
  const Image warned = h.paint(dark);
  Image wref(img.width, img.height);
  const hudart::FontFace f = medium(l, 13);
  hudart::Text(wref, f, g.x0, y, "No power: stopped. Build a Battery Bank in range.", h.th().Warn);
  const std::vector<std::string> lines =
      hudart::Wrap(f, buildingRole(dark.btype, unit::Race::Rivuziva), g.avail);
  // The size check covers a role text that wraps to a single line; the limit of 2 is the card's
  // own.
  for (size_t i = 0; i < lines.size() && i < 2; ++i)
    hudart::Text(wref, f, g.x0, y + l.px(22) + static_cast<int>(i) * l.px(18), lines[i], h.th().Text);
  EXPECT_TRUE(sameIn(warned, wref, MakeRect(g.x0 - 1, y - hudart::Ascent(f) - 2, img.width, img.height)));
}

// The head unit has the big cell, and the small cells stand for the rest of the capacity: a
// maximum of 5 gives 4. If px(n) were n, they would start at 66 + 220 + 14 = 300 and step by 45.
// In a width of 400 the third would end at 430, so two fit; in 652 the longer queue's fifth ends
// at 520 and fits.
TEST(SelectionRows, QueueCellsUpToTheCapacityWhileTheyFit) {
  renderer::fixture::AssetTree tree;
  seltest::writeUnitArt(tree, {UnitType::Mite, UnitType::Spiderling});
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const int big = l.px(56), small = l.px(40);
  const int tx = big + l.px(10);
  const auto disabled = hudart::Cell(small, hudart::CellDisabled, h.th());
  const auto normal = hudart::Cell(small, hudart::CellNormal, h.th());

  selView v = structureCard(BuildingType::EggSac);
  v.producer = true;
  v.maxQueue = 5;
  v.progress = 0.5;
  v.remaining = 7;
  struct {
    int w;
    std::vector<UnitType> queue;
    int cells;      // small cells drawn
    int withIcons;  // of which hold a waiting unit
  } cases[] = {
      {652, {UnitType::Mite}, 4, 0},
      {400, {UnitType::Mite}, 2, 0},
      {652, {UnitType::Mite, UnitType::Spiderling, UnitType::Mite}, 4, 2},
      {652,
       {UnitType::Mite, UnitType::Mite, UnitType::Mite, UnitType::Mite, UnitType::Mite, UnitType::Mite},
       5,
       5},  // a queue longer than its capacity shows every entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("w {} queue {}", c.w, c.queue.size()));
    v.queue = c.queue;
    // The picture is 100 pixels wider than the row, so a cell painted beyond the row's width lands
    // in it and is caught by the emptiness check.
    Image img(c.w + 100, big + 10);
    h.panel().queueRow(img, 0, 0, c.w, v);
    const int barW = std::min(c.w - big - l.px(10), l.px(220));
    int cx = tx + barW + l.px(14);
    for (int i = 0; i < c.cells; ++i, cx += small + l.px(5)) {
      Image ref(img.width, img.height);
      if (i < c.withIcons) {
        // Small cells are aligned with the bottom of the big one, hence the offset big - small.
        hudart::Blit(ref, normal.get(), cx, big - small);
        const int well = hudart::CellWell(small);
        // Entry i + 1, because entry 0 is the unit in training and sits in the big cell. The icon
        // is smaller than its cell by the well on both sides.
        hudart::Blit(ref, h.iconCache().unit(c.queue[static_cast<size_t>(i) + 1], small - 2 * well).get(),
                     cx + well, big - small + well);
      } else {
        hudart::Blit(ref, disabled.get(), cx, big - small);
      }
      EXPECT_TRUE(sameIn(img, ref, MakeRect(cx, big - small, cx + small, big))) << "cell " << i;
    }
    // After the loop cx is where the next cell would start, so everything from there on has to be
    // untouched.
    EXPECT_TRUE(seltest::clear(img, MakeRect(cx, 0, img.width, img.height))) << "no further cell";
  }

  // The head: a normal cell with the unit's icon.
  ASSERT_TRUE(h.iconCache().unit(UnitType::Mite, big - 2 * hudart::CellWell(big)));
  // The assertion above confirms that the icon was loaded; without it, two cells that both lack a
  // picture would compare equal.
  v.queue = {UnitType::Mite};
  Image img(700, big + 10), ref(700, big + 10);
  h.panel().queueRow(img, 0, 0, 652, v);
  h.panel().slot(ref, 0, 0, big, h.iconCache().unit(UnitType::Mite, big - 2 * hudart::CellWell(big)));
  EXPECT_TRUE(sameIn(img, ref, MakeRect(0, 0, big, big)));

  // An empty queue says so.
  v.queue.clear();
  Image idle(700, big + 10), idleRef(700, big + 10);
  h.panel().queueRow(idle, 0, 0, 652, v);
  hudart::Text(idleRef, medium(l, 15), 0, l.px(22), "Idle — train from the command card", h.th().Muted);
  // The whole picture is compared, so an empty queue must draw no cells and no progress bar beside
  // the sentence.
  EXPECT_TRUE(sameIn(idle, idleRef, MakeRect(0, 0, 700, big + 10)));
}

TEST(SelectionRows, ResearchCellGlyphAndTitle) {
  renderer::fixture::AssetTree tree;
  seltest::writeUnitArt(tree, {UnitType::Spinnerette});
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const int big = l.px(56), tx = big + l.px(10), w = 652;
  const hudart::FontFace f = bold(l, 15);
  const std::string name(upgrade::DefinitionFor(upgrade::UpgradeType::BarbedSilk)->Name);
  struct {
    const char* what;
    // Held as a number so that 99, which has no entry, can be cast to the enum. The titles of the
    // other two rows only match while value 0 is BarbedSilk.
    int upgrade;
    int maxLv;
    // Counts the levels already done, so 1 is shown as "level 2". The level is named only when the
    // upgrade has more than one.
    int level;
    std::string title;
    bool glyph;
  } cases[] = {
      {"no effect entry", 99, 0, 0, "Researching Unknown Upgrade", false},
      {"maximum level 1", 0, 1, 0, "Researching " + name, true},
      {"level 2 of 3", 0, 3, 1, "Researching " + name + "  (level 2)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    selView v = structureCard(BuildingType::SilkMill);
    v.researching = true;
    v.upgrade = static_cast<upgrade::UpgradeType>(c.upgrade);
    v.maxLv = c.maxLv;
    v.researchLevel = c.level;
    v.progress = 0.5;
    v.remaining = 20;
    Image img(w, big + 10);
    h.panel().researchRow(img, 0, 0, w, v);

    Image ref(w, big + 10);
    if (c.glyph) {
      // Looked up with at(), which throws for a missing key; the unknown upgrade goes to the other
      // branch and never gets here.
      const researchEffect& e = researchEffects.at(v.upgrade);
      h.panel().slot(ref, 0, 0, big, h.iconCache().unit(e.subject, big - 2 * hudart::CellWell(big)));
      const int gs = l.px(20);
      // The glyph goes over the unit's icon, flush with the cell's bottom right corner.
      hudart::Blit(ref, hudart::GlyphImage(e.glyph, gs, h.th().AccentRGBA()).get(), big - gs, big - gs);
    } else {
      hudart::Blit(ref, hudart::Cell(big, hudart::CellDisabled, h.th()).get(), 0, 0);
    }
    hudart::Text(ref, f, tx, l.px(16), c.title, h.th().Value);
    EXPECT_TRUE(sameIn(img, ref, MakeRect(0, 0, big, big))) << "the cell and its corner";
    // Stops just above px(26), since the reference holds only the cell and the title and not what
    // the row draws beneath them.
    EXPECT_TRUE(sameIn(img, ref, MakeRect(tx - 1, 0, w, l.px(26) - 1))) << "the title";
  }
}

TEST(SelectionPainters, BarRowsAndFill) {
  seltest::bench b;
  auto& h = *b.hud;
  // Products chosen away from whole numbers, so that the truncation is plain to see.
  const hudart::RGBA fill{90, 170, 240, 255}, frame{10, 20, 30, 128};
  // For the fill {90, 170, 240}: times 1.18 is 106.2, 200.6 and 283.2, the last capped; times 0.78
  // is 70.2, 132.6 and 187.2. Rounding instead of truncating would give 201 and 133.
  const gr top{106, 200, 255, 255}, bottom{70, 132, 187, 255};  // k 1.18 (capped at 255), k 0.78
  struct {
    int w, h;
    double frac;
    // The fraction is clamped to 0..1 first, then w × frac + 0.5 is truncated: 0.5 of 10 gives 5,
    // -2 gives 0 and 7 gives 10.
    int filled;  // columns of fill
    gr last;     // the fill's last row
  } cases[] = {
      {10, 1, 1, 10, top},                                // height 1: its only row has k = 1.18
      {10, 2, 0.5, 5, bottom}, {10, 5, 0.44, 4, bottom},  // 4.4 + 0.5 truncates to 4
      {10, 3, -2, 0, {}},      {10, 3, 7, 10, bottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}×{} at {}", c.w, c.h, c.frac));
    // Two pixels of margin on each side: the bar starts at 2, its frame lies at 1 and at c.w + 2.
    Image img(c.w + 4, c.h + 4);
    h.panel().bar(img, 2, 2, c.w, c.h, c.frac, fill, frame);
    EXPECT_EQ(img.At(1, 1), (gr{5, 10, 15, 128})) << "the frame is set premultiplied";
    EXPECT_EQ(img.At(c.w + 2, c.h + 2), (gr{5, 10, 15, 128}));
    if (c.filled > 0) {
      EXPECT_EQ(img.At(2, 2), top);
      EXPECT_EQ(img.At(1 + c.filled, 1 + c.h), c.last);
    }
    // The first column after the fill. In a partly filled bar it shows the dark ground; in a full
    // one it is already the frame.
    EXPECT_EQ(img.At(2 + c.filled, 2), (c.filled < c.w ? gr{8, 8, 10, 255} : gr{5, 10, 15, 128}));
  }
}

// The weight is t = k × a / 255, and each channel becomes old × (1 - t) + new × t, truncated, with
// 255 as the new alpha. In the last case t = 0.9 × 51 / 255 = 0.18, so 82 + 45.9 gives 127 and the
// alpha 164 + 45.9 gives 209.
TEST(SelectionPainters, BlendPx) {
  struct {
    gr old;
    uint8_t r, g, b, a;
    double k;
    gr want;
  } cases[] = {
      {{10, 20, 30, 40}, 255, 0, 0, 255, 0, {10, 20, 30, 40}},        // k 0 leaves it
      {{10, 20, 30, 40}, 200, 100, 50, 255, 1, {200, 100, 50, 255}},  // k 1, alpha 255 replaces it
      {{100, 100, 100, 255}, 200, 0, 50, 255, 0.5, {150, 50, 75, 255}},
      {{0, 0, 0, 0}, 255, 40, 40, 255, 0.22, {56, 8, 8, 56}},                // 56.1, 8.8, 8.8, 56.1
      {{100, 100, 100, 200}, 255, 255, 255, 51, 0.9, {127, 127, 127, 209}},  // t = 0.18
  };
  for (const auto& c : cases) {
    Image img(2, 2);
    img.Set(1, 1, c.old);
    blendPx(img, 1, 1, c.r, c.g, c.b, c.a, c.k);
    EXPECT_EQ(img.At(1, 1), c.want) << c.k;
  }
  Image img(2, 2);
  // One point past each side. Width and height themselves are already outside.
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, 2}, {0, -1}}) blendPx(img, x, y, 255, 255, 255, 255, 1);
  EXPECT_TRUE(seltest::clear(img, MakeRect(0, 0, 2, 2))) << "outside the picture nothing happens";
}

TEST(SelectionPainters, BlendRowMatchesBlendPxPixelForPixel) {
  // Runs of equal pixels, changes inside a run, a row clipped at both ends, an image not at the origin.
  Image want = Image::WithBounds(-3, 5, 13, 8), got = want;
  for (int x = -3; x < 13; ++x) {
    // Equal pixels up to 1, then a run of 90 from 2 to 5, then a new value at every step. Alpha
    // changes separately at 9, so a row painter that compares only colours when reusing a result
    // would be found out.
    const uint8_t v = x < 2 ? 0 : x < 6 ? 90 : static_cast<uint8_t>(17 * x);
    want.Set(x, 6, gr{v, static_cast<uint8_t>(v / 2), 30, static_cast<uint8_t>(x < 9 ? 0 : 200)});
  }
  // Copied again because the loop above changed want after the first copy.
  got = want;
  for (int x = -10; x < 20; ++x) blendPx(want, x, 6, 255, 40, 40, 180, 0.7);
  // The end is exclusive, like the loop above it, and both reach well past the picture's columns
  // -3 to 12.
  blendRow(got, -10, 20, 6, 255, 40, 40, 180, 0.7);
  EXPECT_EQ(got.pix, want.pix);
  blendRow(got, 4, 2, 6, 255, 255, 255, 255, 1);    // an empty span
  blendRow(got, -3, 13, 8, 255, 255, 255, 255, 1);  // a row below the picture
  // want has not been touched since the last comparison, so equality means that neither call wrote
  // anything.
  EXPECT_EQ(got.pix, want.pix);
}

TEST(SelectionPainters, ChipsReturnThePenAfterTheLast) {
  seltest::bench b;
  auto& h = *b.hud;
  const hudLayout& l = h.lay();
  const hudart::FontFace f = bold(l, 12);
  const std::vector<std::string> labels{"Spins silk", "Ambush"};
  Image img(400, 40);
  // The y given is the baseline of the labels; the box begins px(13) above it.
  const int end = h.panel().chips(img, 10, 25, labels);
  const int w0 = l.px(14) + hudart::Measure(f, labels[0]), w1 = l.px(14) + hudart::Measure(f, labels[1]);
  // The gap of px(6) follows the last chip too, so a caller can go on drawing at the returned x
  // without adding its own. With no labels the pen comes back unmoved.
  EXPECT_EQ(end, 10 + w0 + l.px(6) + w1 + l.px(6));
  EXPECT_EQ(h.panel().chips(img, 10, 25, {}), 10);
  // The chip's box replaces what was there with the accent at alpha 60, premultiplied.
  hudart::RGBA a = h.th().AccentRGBA();
  // Integer division truncates: a channel of 200 becomes 200 × 60 / 255 = 47. The box is set, not
  // blended, so its alpha is exactly 60.
  EXPECT_EQ(img.At(10, 25 - l.px(13)),
            (gr{static_cast<uint8_t>(a.R * 60 / 255), static_cast<uint8_t>(a.G * 60 / 255),
                static_cast<uint8_t>(a.B * 60 / 255), 60}));
  EXPECT_EQ(img.At(10 + w0, 25 - l.px(13)).a, 0) << "the gap between chips";
}

}  // namespace
}  // namespace corv::hud
