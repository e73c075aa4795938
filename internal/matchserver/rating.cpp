/*
 * Pure functions of their arguments: the count of matches played picks the K that scales EloDelta
 * and withholds the league.
 */
#include "internal/matchserver/rating.h"

#include <algorithm>
#include <cmath>

namespace corv::matchserver {

int KFactor(int played) { return played < kPlacementMatches ? kPlacementK : kRegularK; }

int EloDelta(int mine, int theirs, double score, int k) {
  // Dividing by 400.0 keeps the fraction: 1200 against 1000 gives -0.5, so about 0.76 expected.
  const double expected = 1.0 / (1.0 + std::pow(10.0, (theirs - mine) / 400.0));
  return static_cast<int>(std::lround(k * (score - expected)));
}

std::string LeagueFor(int rating, int played) {
  if (played < kPlacementMatches) return "";
  if (rating < 1100) return "Capillary";
  if (rating < 1300) return "Vein";
  if (rating < 1500) return "Artery";
  if (rating < 1700) return "Aorta";
  return "Heart";
}

bool RanksAbove(const LadderKey& a, const LadderKey& b) {
  if (a.Rating != b.Rating) return a.Rating > b.Rating;
  if (a.Wins != b.Wins) return a.Wins > b.Wins;
  return a.ID < b.ID;
}

// Integer division makes the steps: 9 s gives 100 + 25 * 1 = 125; 60 s reaches the cap.
int QueueWindow(int waitedSeconds) { return std::min(400, 100 + 25 * (std::max(0, waitedSeconds) / 5)); }

}  // namespace corv::matchserver
