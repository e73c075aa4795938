// The ladder's records as the match server's HTTP side answers them: the leaderboard, one player's
// page with recent matches, and the count of players on line.
#pragma once

#include <string>
#include <vector>

#include "internal/network/session.h"

namespace corv::online {

struct LeaderboardEntry {
  int Rank = 0;
  std::string Name;
  std::string Tag;
  int Rating = 0;
  std::string League;
  int Wins = 0;
  int Losses = 0;
};

struct Leaderboard {
  std::vector<LeaderboardEntry> Entries;
};

struct MatchRecord {
  std::string At;  // RFC 3339 text
  bool Won = false;
  std::string Opponent;
  int Race = 0;
  int OppRace = 0;
  std::string Map;
  int Seconds = 0;
  int Delta = 0;
};

struct ProfilePage {
  network::Profile Profile;
  std::vector<MatchRecord> History;
};

struct ServerStatus {
  int Online = 0;
  int Queued = 0;
  int Playing = 0;
};

}  // namespace corv::online
