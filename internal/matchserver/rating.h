// Ranked ratings: Elo from 1000, a steeper K during the placement matches, leagues named after the body's
// vessels, and the order of the ladder.
#pragma once

#include <cstdint>
#include <string>

namespace corv::matchserver {

inline constexpr int kStartRating = 1000;
inline constexpr int kPlacementMatches = 5;
inline constexpr int kPlacementK = 48;
inline constexpr int kRegularK = 24;

// The K of a player's next match, by the ranked matches already played.
int KFactor(int played);

// The change to a rating of `mine` after a match against `theirs`: score 1 for a win, 0.5 for a draw,
// 0 for a loss, rounded to the nearest whole point.
int EloDelta(int mine, int theirs, double score, int k);

// The league of a rating; empty while placement matches remain.
std::string LeagueFor(int rating, int played);

// A player as the ladder orders them.
struct LadderKey {
  int Rating = 0;
  int Wins = 0;
  int64_t ID = 0;  // earlier players have smaller IDs
};

// True when a stands above b: higher rating, then more wins, then the earlier player.
bool RanksAbove(const LadderKey& a, const LadderKey& b);

// The ranked queue's window: how far apart two ratings may be after `waited` seconds in the queue.
int QueueWindow(int waitedSeconds);

}  // namespace corv::matchserver
