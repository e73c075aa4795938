// The ranked ladder as the match server serves it over HTTP: the leaderboard, one player's profile with
// match history, and the count of players on line. The ladder lives under the HTTP form of the match
// server's WebSocket address (the same setting the session uses); every fetch is one GET, bounded by a
// time-out that covers the whole request, body included. Nothing here keeps state: any number of fetches
// may run at once, each on the caller's task.
//
// The records' JSON forms are written here too, so the match server answers with exactly what the
// program reads.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "internal/network/session.h"

namespace corv::network {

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
  std::string At;  // when the match ended, RFC 3339 text
  bool Won = false;
  std::string Opponent;
  int Race = 0;
  int OppRace = 0;
  std::string Map;
  int Seconds = 0;  // the match's length
  int Delta = 0;    // the rating change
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

// How a fetch reaches the server. The defaults are the program's; tests shorten the time-out.
struct LadderOptions {
  std::chrono::milliseconds Timeout{10000};  // bounds one whole request, the body included
  // PEM files of extra certificate authorities trusted for https:// besides the system's (tests).
  std::vector<std::string> ExtraAuthorities;
};

// The HTTP base address of the match server at `address`: ws becomes http, wss https (http and https
// stay); a path ending in "/ws" loses it, the query goes, and one trailing "/" is removed.
base::Result<std::string> APIBase(const std::string& address);

// GET /api/leaderboard?limit=N. The entries come back with the error; empty when nothing was decoded.
std::pair<std::vector<LeaderboardEntry>, base::Result<void>> FetchLeaderboard(
    const grevel::task::Context& ctx, const std::string& address, int limit, const LadderOptions& opts = {});
// GET /api/profile?player=<name#tag, escaped as a query component>.
base::Result<ProfilePage> FetchProfile(const grevel::task::Context& ctx, const std::string& address,
                                       const std::string& player, const LadderOptions& opts = {});
// GET /api/status.
base::Result<ServerStatus> FetchStatus(const grevel::task::Context& ctx, const std::string& address,
                                       const LadderOptions& opts = {});

// `s` escaped as a URL query component: unreserved characters stay, a space becomes "+", every other
// byte "%XX".
std::string QueryEscape(std::string_view s);
// The reverse; malformed escapes are an error.
base::Result<std::string> QueryUnescape(std::string_view s);

// The records' JSON forms. Decoding ignores unknown keys and reads missing ones (and nulls) as zero; a
// member of the wrong type, or text that is not one JSON object, is an error.
std::string EncodeLeaderboard(const Leaderboard& l);
std::string EncodeProfilePage(const ProfilePage& p);
std::string EncodeServerStatus(const ServerStatus& s);
base::Result<Leaderboard> DecodeLeaderboard(std::string_view text);
base::Result<ProfilePage> DecodeProfilePage(std::string_view text);
base::Result<ServerStatus> DecodeServerStatus(std::string_view text);

}  // namespace corv::network
