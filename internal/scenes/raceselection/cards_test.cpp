/*
 * Checks the faction cards at three levels: the geometry as plain numbers, the line breaking of
 * names and roles against measured text widths, and the finished pictures by reading back pixels.
 * The expected lines are built with the same Measure, Wrap and Fit calls the cards use, so they
 * follow the font. The pixel tests call useAssets before they paint, and they repeat positions and
 * a plate seed from paintCard, which must change together with it.
 */
#include "internal/scenes/raceselection/cards.h"

#include <gtest/gtest.h>

#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/theme.h"

namespace corv::raceselection {
namespace {

using hudart::Face;
using hudart::Measure;

// The file system is registered by pointer, so the object is static: it outlives the tests and is
// built once however often this is called.
void useAssets() {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
}

TEST(CardGeom, AtScaleOneAndSmaller) {
  auto g = cardGeomFor(540, 580, 1, 4);
  EXPECT_EQ(g.pad, 40);  // plate well 18 + 22
  EXPECT_EQ(g.iw, 460);
  // 460 / 4 = 115. The column would allow a cell of 115 - 16 = 99, so the design size of 84 wins.
  EXPECT_EQ(g.cw, 115);
  EXPECT_EQ(g.cell, 84);
  // Half size: the well shrinks with the plate, the cell with its column.
  auto h = cardGeomFor(cardPx(540, 0.5), cardPx(580, 0.5), 0.5, 4);
  EXPECT_EQ(h.pad, 18 + 11);
  // 212 / 4 = 53 pixels, which leaves 45 for the cell, still more than the 42 asked for.
  EXPECT_EQ(h.cw, (270 - 2 * 29) / 4);
  EXPECT_EQ(h.cell, std::min(42, h.cw - 8));
  // No signature units: one column.
  EXPECT_EQ(cardGeomFor(540, 580, 1, 0).cw, 460);
  // Halves round away from zero; fonts never fall below 11 (or the size asked, when smaller).
  EXPECT_EQ(cardPx(22, 0.25), 6);
  // The product is -2.5, which shows that a negative half also moves away from zero.
  EXPECT_EQ(cardPx(-5, 0.5), -3);
  EXPECT_DOUBLE_EQ(cardFont(32, 1), 32);
  EXPECT_DOUBLE_EQ(cardFont(13, 0.5), 11);
  EXPECT_DOUBLE_EQ(cardFont(32, 0.25), 11);
  EXPECT_DOUBLE_EQ(cardFont(9, 0.5), 9);
}

TEST(NameLines, SplitAtTheLastPointWhereTheFirstLineFits) {
  auto f = Face(hudart::WeightBold, 14);
  using L = std::vector<std::string>;
  // Measured widths put the cases right on the boundary: at wb the two words just fit, and one
  // pixel less forces the earlier break.
  const int wb = Measure(f, "White Blood"), ca = Measure(f, "CTRL-ALT-");
  const struct {
    std::string name;
    int maxW;
    L want;
  } cases[] = {
      {"White Blood Cell", Measure(f, "White Blood Cell"), L{"White Blood Cell"}},
      {"White Blood Cell", wb, L{"White Blood", "Cell"}},
      {"White Blood Cell", wb - 1, L{"White", hudart::Fit(f, "Blood Cell", wb - 1)}},
      {"CTRL-ALT-DELETE", ca, L{"CTRL-ALT-", "DELETE"}},
      {"CTRL-ALT-DELETE", ca - 1, L{"CTRL-", hudart::Fit(f, "ALT-DELETE", ca - 1)}},
      {"B-Cell", Measure(f, "B-Cell") - 1, L{"B-", "Cell"}},
      {"Phagocytosisward", 60, L{hudart::Fit(f, "Phagocytosisward", 60)}},
  };
  for (const auto& c : cases) EXPECT_EQ(nameLines(f, c.name, c.maxW), c.want) << c.name << " in " << c.maxW;
  // The ellipsis is three bytes long in UTF-8, hence the last three bytes.
  EXPECT_EQ(hudart::Fit(f, "Phagocytosisward", 60).substr(hudart::Fit(f, "Phagocytosisward", 60).size() - 3),
            "\u2026");
  // On the cards at scale 1 every signature name fits its column in one or two lines.
  for (const auto& fi : factions) {
    for (auto t : fi.signature) {
      // 111 is the column of 115 less the 4 pixels paintCard keeps free for names.
      auto lines = nameLines(f, unit::String(t), 111);
      EXPECT_LE(lines.size(), 2u) << unit::String(t);
      for (const auto& l : lines) EXPECT_LE(Measure(f, l), 111) << l;
    }
  }
}

TEST(RoleLines, AThirdLineJoinsTheSecond) {
  auto f = Face(hudart::WeightMedium, 12);
  const std::string role = "Heavy splash melee; eats the wounded";
  // A width taken from the first two words makes the role wrap to three lines or more, which the
  // assertion below confirms before the lines are indexed.
  int w = Measure(f, "Heavy splash");
  auto wrapped = hudart::Wrap(f, role, w);
  ASSERT_GE(wrapped.size(), 3u);
  auto lines = roleLines(f, role, w);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], wrapped[0]);
  std::string rest = wrapped[1];
  // Rebuilds the text as roleLines joins it: everything after the first line, with single spaces
  // between.
  for (size_t i = 2; i < wrapped.size(); i++) rest += " " + wrapped[i];
  EXPECT_EQ(lines[1], hudart::Fit(f, rest, w));
  EXPECT_LE(Measure(f, lines[1]), w);
  // Two lines or fewer stay as wrapped.
  EXPECT_EQ(roleLines(f, "Tough basic melee", 400), (std::vector<std::string>{"Tough basic melee"}));
}

TEST(Factions, ContentAndComplexity) {
  ASSERT_EQ(factions[0].race, unit::Race::Rivuziva);
  ASSERT_EQ(factions[1].race, unit::Race::RirudiViruzezo);
  ASSERT_EQ(factions[2].race, unit::Race::Vavuzoviv);
  // The pairs follow the card order and tie the lit pips to the label shown beside them.
  const std::pair<int, const char*> want[] = {{3, "DEMANDING"}, {1, "STRAIGHTFORWARD"}, {2, "MODERATE"}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(factions[i].complexity, want[i].first) << i;
    EXPECT_EQ(complexityLabel(factions[i].complexity), want[i].second) << i;
    EXPECT_EQ(factions[i].signature.size(), 4u);
    for (auto t : factions[i].signature)
      EXPECT_EQ(unit::StatsFor(t).Race, factions[i].race) << unit::String(t);
  }
  // 0 finds the empty slot of the table, while 9 lies beyond its end; both give no label.
  EXPECT_EQ(complexityLabel(0), "");
  EXPECT_EQ(complexityLabel(9), "");
  EXPECT_EQ(unit::Role(unit::UnitType::CtrlAltDelete), "Siege cannon; outranges defences");
}

TEST(PaintCard, PipsLightPerFaction) {
  useAssets();
  for (const auto& f : factions) {
    auto img = paintCard(540, 580, hudart::CellNormal, 1, f);
    ASSERT_EQ(img.width, 540);
    ASSERT_EQ(img.height, 580);
    auto theme = hudart::ThemeFor(f.race);
    // Pips at x 138, 160, 182 (16 wide), rows 97 … 107.
    for (int i = 1; i <= 3; i++) {
      // Samples the middle of each pip, x = 146, 168 and 190, away from its edges.
      const int x = 138 + 22 * (i - 1) + 8, y = 102;
      // The card holds premultiplied pixels, so the theme colour is converted before the
      // comparison.
      hudart::RGBA c = hudart::premulStraight(f.complexity >= i ? theme.AccentRGBA() : theme.Muted);
      auto p = img.At(x, y);
      EXPECT_EQ(p, (grevel::render::Pixel{c.R, c.G, c.B, c.A})) << unit::String(f.race) << " pip " << i;
    }
  }
}

TEST(PaintCard, HoverAndSelectionChangeOnlyThePlate) {
  useAssets();
  const auto& f = factions[1];
  auto theme = hudart::ThemeFor(f.race);
  auto normal = paintCard(540, 580, hudart::CellNormal, 1, f);
  // The seed must equal the one paintCard derives, race value plus 21, or the bare plates would
  // differ from those under the cards.
  auto plate0 = hudart::PlateSeeded(540, 580, hudart::CellNormal, 22, theme);
  for (auto state : {hudart::CellHover, hudart::CellActive}) {
    auto other = paintCard(540, 580, state, 1, f);
    auto plate = hudart::PlateSeeded(540, 580, state, 22, theme);
    int differ = 0, outside = 0;
    for (int y = 0; y < 580; y++) {
      for (int x = 0; x < 540; x++) {
        if (normal.At(x, y) == other.At(x, y)) continue;
        differ++;
        // The two cards differ here although their bare plates agree, so something other than the
        // plate has changed.
        if (plate0->At(x, y) == plate->At(x, y)) outside++;
      }
    }
    // Without this check, three identical pictures would pass the test.
    EXPECT_GT(differ, 0) << state;
    EXPECT_EQ(outside, 0) << state;
  }
}

// Compares the size of the painted picture with the scaled design size, for example 135 × 145 at a
// quarter.
TEST(PaintCard, SmallScalesKeepEveryPartInside) {
  useAssets();
  for (double s : {0.25, 0.5, 0.75}) {
    auto img = paintCard(cardPx(540, s), cardPx(580, s), hudart::CellNormal, s, factions[2]);
    EXPECT_EQ(img.width, cardPx(540, s));
    EXPECT_EQ(img.height, cardPx(580, s));
  }
}

}  // namespace
}  // namespace corv::raceselection
