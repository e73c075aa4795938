/*
 * Tests the wording and the decisions of an online match from hand-made lobbies, without a
 * connection. The feed tests play frames in sequence through one notice state, since each expected
 * line depends on the frame before. The outcome, rating and summary tests are plain tables whose
 * rows stand alone.
 */
#include "internal/scenes/game/online.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::game {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Must match the feed's text byte for byte, including the dash and the ellipsis.
const char* kLost = "Connection to the game lost — reconnecting…";

// Each frame gives the whole lobby state, so a repeated status or error stands for one that has
// not changed. Clearing a status says nothing but forgets it, which is why the same "Match found"
// is told again afterwards.
TEST(OnlineNews, StatusErrorsAndStallsAreToldOnce) {
  struct Frame {
    const char* what;
    std::string status;
    std::string err;
    std::chrono::steady_clock::duration since;
    bool over;
    Lines want;
  };
  // The limit itself is not yet a stall: 3000 ms gives nothing and 3001 ms gives the line.
  const Frame frames[] = {
      {"no view yet", "", "", 0ms, false, {}},
      {"a status", "Match found", "", 50ms, false, {"Match found"}},
      {"the same status", "Match found", "", 50ms, false, {}},
      {"cleared", "", "", 50ms, false, {}},
      {"back again", "Match found", "", 50ms, false, {"Match found"}},
      {"an error", "Match found", "peer left", 50ms, false, {"peer left"}},
      {"the same error", "Match found", "peer left", 50ms, false, {}},
      {"exactly 3 s", "Match found", "peer left", 3000ms, false, {}},
      {"3.001 s", "Match found", "peer left", 3001ms, false, {kLost}},
      {"still stalled", "Match found", "peer left", 9s, false, {}},
      {"views again", "Match found", "peer left", 10ms, false, {"Reconnected"}},
      {"a status and an error together", "Rejoined", "late", 10ms, false, {"Rejoined", "late"}},
      {"a stall after the end", "Rejoined", "late", 5s, true, {}},
      {"and its end", "Rejoined", "late", 10ms, true, {"Reconnected"}},
  };
  // One state serves all frames; a fresh one for each would repeat every status and error.
  onlineNews news;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    network::Lobby lobby;
    lobby.Status = f.status;
    lobby.Err = f.err;
    lobby.Over = f.over;
    EXPECT_EQ(news.update(f.since, lobby), f.want);
  }
}

// Separates a session that ended without a result from one that ended after it. Only the first
// counts as lost by the server.
TEST(OnlineNews, AMatchTheServerNoLongerHasIsToldOnceWithTheServersReason) {
  const std::string down = "Connection to the server lost (the server is shutting down) — retrying…";
  const std::string refused = "that room has gone, or the seat is not yours";
  struct Frame {
    const char* what;
    std::string status;
    std::string err;
    std::chrono::steady_clock::duration since;
    bool ended;
    bool over;
    Lines want;
  };
  // In the first run the refusal arrives as a new error during a stall and gives one line with the
  // reason inside it. In the second, a stall of 4 s is silent because the match is already gone.
  // In the third, the result came first, so "bye" is told as an ordinary error.
  const std::vector<std::vector<Frame>> runs = {
      {
          {"the server goes", down, "", 50ms, false, false, {down}},
          {"the link stalls", down, "", 3500ms, false, false, {kLost}},
          {"the rejoin is refused",
           down,
           refused,
           5s,
           true,
           false,
           {"The server no longer has this match: " + refused}},
          {"still gone", down, refused, 6s, true, false, {}},
      },
      {
          {"kicked without a word", "", "", 10ms, true, false, {"The server no longer has this match"}},
          {"a stall once it is gone", "", "", 4s, true, false, {}},
      },
      {
          {"the result came first", "", "", 10ms, false, true, {}},
          {"then the session ended", "", "bye", 10ms, true, true, {"bye"}},
      },
  };
  for (const auto& run : runs) {
    // Each run is a match of its own and starts with nothing remembered.
    onlineNews news;
    for (const Frame& f : run) {
      SCOPED_TRACE(f.what);
      network::Lobby lobby;
      lobby.Status = f.status;
      lobby.Err = f.err;
      lobby.Ended = f.ended;
      lobby.Over = f.over;
      // Checked on every frame beside the lines, so a failure shows whether the test for the loss
      // or the feed's memory of it is at fault.
      EXPECT_EQ(lostByServer(lobby), f.ended && !f.over);
      EXPECT_EQ(news.update(f.since, lobby), f.want);
    }
  }
}

TEST(OnlineOutcome, TheLobbyDecidesBeforeTheWorld) {
  struct Case {
    const char* what;
    bool over;
    bool draw;
    int lobbyWinner;
    int worldWinner;
    bool won;
    bool decided;
  };
  // The player is 0 throughout, and -1 stands for no winner. Where lobby and world name different
  // winners, the expected result shows which was used: lobby 1 against world 0 is a win while the
  // match runs and a defeat once the lobby is over.
  const Case cases[] = {
      {"running, undecided", false, false, -1, -1, false, false},
      {"the world's winner while running", false, false, 1, 0, true, true},
      {"a draw over a world winner", true, true, -1, 0, false, true},
      {"a draw that is not over yet", false, true, -1, -1, false, false},
      {"the lobby's winner", true, false, 1, 0, false, true},
      {"the lobby names me", true, false, 0, 1, true, true},
      {"over without a winner falls back", true, false, -1, 0, true, true},
      {"over without any winner", true, false, -1, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    network::Lobby lobby;
    lobby.Over = c.over;
    lobby.Draw = c.draw;
    lobby.Winner = c.lobbyWinner;
    EXPECT_EQ(onlineOutcome(lobby, c.worldWinner, 0), std::make_pair(c.won, c.decided));
  }
  // A draw beats the won flag, even when both are set.
  EXPECT_EQ(resultTitle(true, true), "Draw");
  EXPECT_EQ(resultTitle(true, false), "Victory");
  EXPECT_EQ(resultTitle(false, false), "Defeat");
}

TEST(OnlineResult, RatingLineAndSummary) {
  using network::RatingDelta;
  // Covers a missing delta, no change, a gain with a league and a loss without one; an empty
  // league leaves out the dot as well.
  const std::pair<std::optional<RatingDelta>, const char*> lines[] = {
      {std::nullopt, ""},
      {RatingDelta{1500, 1500, ""}, "Rating 1500 to 1500 (+0)"},
      {RatingDelta{1500, 1512, "Gold"}, "Rating 1500 to 1512 (+12) · Gold"},
      {RatingDelta{1208, 1200, ""}, "Rating 1208 to 1200 (-8)"},
  };
  for (const auto& [delta, want] : lines) EXPECT_EQ(RatingLine(delta), want);

  struct Case {
    OnlineResult r;
    const char* want;
  };
  // The values are won, conceded, draw, rating and, in the last row alone, lost. The second row
  // sets conceded and draw together to show that "Conceded" takes the place of the result title.
  const Case cases[] = {
      {{false, true, false, std::nullopt}, "Conceded"},
      {{false, true, true, RatingDelta{1500, 1492, ""}}, "Conceded — Rating 1500 to 1492 (-8)"},
      {{false, false, true, std::nullopt}, "Draw"},
      {{true, false, false, RatingDelta{1500, 1512, "Gold"}}, "Victory — Rating 1500 to 1512 (+12) · Gold"},
      {{false, false, false, std::nullopt}, "Defeat"},
      {{false, false, false, std::nullopt, true}, "Lost by the server"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(c.r), c.want);
}

}  // namespace
}  // namespace corv::game
