/*
 * Runs scoreView on small real worlds and compares the whole view it returns. A table of cases
 * covers column order, match time, colours and row values; a second test covers a world without
 * statistics and a local ID outside its players. Recorded figures differ by player and by
 * statistic, so a swapped row or column shows up as a wrong number.
 */
#include "internal/scenes/game/score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/renderer/teamcolour.h"

namespace corv::game {
namespace {

using Names = std::vector<std::string>;

// Takes the expected colour from the renderer, so the table test checks which player a column is
// coloured for and not the palette itself.
hudart::RGBA colourOf(int owner) {
  const renderer::Color c = renderer::PlayerColor(owner);
  return {c.r, c.g, c.b, c.a};
}

TEST(ScoreView, ColumnsRowsAndMatchTime) {
  struct Case {
    const char* what;
    std::vector<int> players;
    int me;
    uint32_t ticks;
    Names columns;
    std::vector<int> order;  // the player of each column
    const char* time;
  };
  const Case cases[] = {
      {"a skirmish", {0, 1}, 0, 3700, {"You", "Bot 1"}, {0, 1}, "3:05"},
      {"four players, bots by ascending ID",
       {3, 0, 2, 1},
       0,
       71980,
       {"You", "Bot 1", "Bot 2", "Bot 3"},
       {0, 1, 2, 3},
       "59:59"},
      {"the local player in another slot",
       {0, 1, 2},
       1,
       73200,
       {"You", "Bot 1", "Bot 2"},
       {1, 0, 2},
       "61:00"},
      {"alone", {0}, 0, 0, {"You"}, {0}, "0:00"},
      {"just short of a second", {0}, 0, 19, {"You"}, {0}, "0:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = world::NewSized(1000, 1000);
    for (int p : c.players) w->EnsurePlayer(p);
    w->TickNum = c.ticks;
    // Each player but the last gets a record: the last reads as zeros.
    w->Stats.emplace();
    // Writing i + 1 < size leaves out the last player listed; for a lone player the loop never
    // runs and the statistics stay present but empty.
    for (size_t i = 0; i + 1 < c.players.size(); ++i) {
      const int p = c.players[i];
      (*w->Stats)[p] = world::PlayerStats{10 + p, 20 + p, 30 + p, 40 + p, 50 + p, 60 + p};
    }
    // Last as listed, not the highest ID: in {3, 0, 2, 1} it is player 1, so column 1 must read
    // zero.
    const int zero = c.players.back();

    const hud::ScoreView v = scoreView(*w, c.me, "Victory", "Every enemy structure destroyed");
    EXPECT_EQ(v.Title, "Victory");
    EXPECT_EQ(v.Subtitle, std::string("Every enemy structure destroyed  ·  ") + c.time);
    EXPECT_EQ(v.Footer, "Esc  main menu");
    EXPECT_EQ(v.Columns, c.columns);
    // ASSERT rather than EXPECT: a wrong size ends the test before the loop indexes past the end.
    ASSERT_EQ(v.Colours.size(), c.order.size());
    for (size_t j = 0; j < c.order.size(); ++j)
      EXPECT_EQ(v.Colours[j], colourOf(c.order[j])) << "column " << j;

    const std::vector<std::pair<std::string, bool>> labels = {
        {"Resources gathered", false}, {"Units trained", false},    {"Units lost", true},
        {"Largest army", false},       {"Structures built", false}, {"Structures lost", true}};
    // PlayerStats order: UnitsTrained, UnitsLost, StructuresBuilt, StructuresLost, Gathered, PeakArmy.
    const int offsets[] = {50, 10, 20, 60, 30, 40};
    ASSERT_EQ(v.Rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(v.Rows[i].Label, labels[i].first);
      EXPECT_EQ(v.Rows[i].Fewer, labels[i].second);
      ASSERT_EQ(v.Rows[i].Values.size(), c.order.size());
      // Offsets follow the row order, not the field order: "Units lost" of player 2 is 20 + 2 =
      // 22.
      for (size_t j = 0; j < c.order.size(); ++j) {
        const int p = c.order[j];
        EXPECT_EQ(v.Rows[i].Values[j], p == zero ? 0 : offsets[i] + p) << v.Rows[i].Label << ", column " << j;
      }
    }
  }
}

// -1 matches neither player, so both 0 and 1 become bots and there are three columns. Stats is
// never filled here, unlike in the table test.
TEST(ScoreView, AWorldWithoutStatisticsReadsAsZerosAndANegativeIDIsGrey) {
  auto w = world::NewSized(1000, 1000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  const hud::ScoreView v = scoreView(*w, -1, "Defeat", "Your last structure has fallen");
  EXPECT_EQ(v.Columns, (Names{"You", "Bot 1", "Bot 2"}));
  EXPECT_EQ(v.Colours[0], (hudart::RGBA{150, 150, 150, 255}));
  for (const hud::ScoreRow& r : v.Rows) EXPECT_EQ(r.Values, (std::vector<int64_t>{0, 0, 0}));
}

}  // namespace
}  // namespace corv::game
