// The ranked rules: Elo with the placement and regular K, draws, the league boundaries, the ladder's order
// on equal ratings and the queue's growing window.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "internal/matchserver/rating.h"

namespace corv::matchserver {
namespace {

TEST(RatingTest, EloChangesByKAndScore) {
  struct row {
    int mine, theirs, played;
    double score;
    int want;
  };
  const row rows[] = {
      {1000, 1000, 0, 1.0, 24},   // placement: K 48, half of it between equals
      {1000, 1000, 4, 0.0, -24},  // the fifth placement match still counts double
      {1000, 1000, 5, 1.0, 12},   // then K 24
      {1000, 1000, 5, 0.5, 0},    // a draw between equals changes nothing
      {1200, 1000, 5, 0.5, -6},   // a draw costs the stronger player: 24 * (0.5 - 0.76)
      {1000, 1200, 5, 0.5, 6},   {1000, 1400, 5, 1.0, 22},  // an upset pays nearly the whole K
      {1400, 1000, 10, 1.0, 2},
  };
  for (const row& r : rows) {
    EXPECT_EQ(EloDelta(r.mine, r.theirs, r.score, KFactor(r.played)), r.want)
        << r.mine << " v " << r.theirs << " after " << r.played << " scoring " << r.score;
  }
  // Between equals the two changes always cancel out.
  EXPECT_EQ(EloDelta(1234, 1301, 1, 24) + EloDelta(1301, 1234, 0, 24), 0);
}

TEST(RatingTest, LeaguesByRatingOnceThePlacementMatchesArePlayed) {
  struct row {
    int rating, played;
    const char* want;
  };
  const row rows[] = {
      {1500, 4, ""},      {1000, 5, "Capillary"}, {1099, 5, "Capillary"}, {1100, 5, "Vein"},
      {1299, 9, "Vein"},  {1300, 9, "Artery"},    {1499, 9, "Artery"},    {1500, 9, "Aorta"},
      {1699, 9, "Aorta"}, {1700, 9, "Heart"},     {2400, 9, "Heart"},     {400, 30, "Capillary"},
  };
  for (const row& r : rows) EXPECT_EQ(LeagueFor(r.rating, r.played), r.want) << r.rating << " " << r.played;
}

TEST(RatingTest, EqualRatingsRankByWinsThenTheEarlierPlayer) {
  std::vector<LadderKey> keys = {{1200, 3, 7}, {1200, 5, 9}, {1300, 0, 12}, {1200, 5, 4}, {1100, 9, 1}};
  std::sort(keys.begin(), keys.end(), RanksAbove);
  const std::vector<int64_t> order = {12, 4, 9, 7, 1};
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].ID, order[i]) << i;
}

TEST(RatingTest, TheQueueWindowGrowsEveryFiveSecondsUpTo400) {
  const std::pair<int, int> rows[] = {{0, 100},  {4, 100},  {5, 125},    {9, 125}, {10, 150},
                                      {55, 375}, {60, 400}, {3600, 400}, {-3, 100}};
  for (const auto& [secs, want] : rows) EXPECT_EQ(QueueWindow(secs), want) << secs;
}

}  // namespace
}  // namespace corv::matchserver
