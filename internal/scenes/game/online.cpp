/*
 * Turns the lobby's state into the words and the verdict of an online match. The feed part
 * remembers the previous frame and speaks on changes, so it must see the frames in order; the
 * remaining functions keep no state. The test for a match lost by the server is shared by the
 * feed, and the summary puts that case before any other result.
 */
#include "internal/scenes/game/online.h"

#include <fmt/format.h>

namespace corv::game {

std::vector<std::string> onlineNews::update(std::chrono::steady_clock::duration since,
                                            const network::Lobby& lobby) {
  std::vector<std::string> lines;
  if (!lobby.Status.empty() && lobby.Status != lastStatus) lines.push_back(lobby.Status);
  lastStatus = lobby.Status;
  const bool lost = lostByServer(lobby);
  // The first frame of the loss swallows the raw error, which the line already carries as its
  // reason. An error that changes after that is told as it stands.
  if (lost && !gone) {
    lines.push_back(lostLine(lobby.Err));
  } else if (!lobby.Err.empty() && lobby.Err != lastErr) {
    lines.push_back(lobby.Err);
  }
  lastErr = lobby.Err;
  gone = lost;
  const bool now = since > std::chrono::milliseconds(3000);
  if (now && !stalled && !lobby.Over && !lost) {
    lines.push_back("Connection to the game lost — reconnecting…");
  } else if (!now && stalled) {
    lines.push_back("Reconnected");
  }
  // Stored even when the line was held back, so a stall that began after the end still gives
  // "Reconnected" when views return.
  stalled = now;
  return lines;
}

bool lostByServer(const network::Lobby& lobby) { return lobby.Ended && !lobby.Over; }

std::string lostLine(const std::string& reason) {
  const std::string line = "The server no longer has this match";
  return reason.empty() ? line : line + ": " + reason;
}

std::pair<bool, bool> onlineOutcome(const network::Lobby& lobby, int worldWinner, int me) {
  if (lobby.Over && lobby.Draw) return {false, true};
  // A lobby that is over but names no winner, with -1, falls through to the world's winner; while
  // the match runs the lobby's winner is ignored.
  const int winner = lobby.Over && lobby.Winner >= 0 ? lobby.Winner : worldWinner;
  if (winner < 0) return {false, false};
  return {winner == me, true};
}

std::string resultTitle(bool won, bool draw) {
  if (draw) return "Draw";
  return won ? "Victory" : "Defeat";
}

std::string RatingLine(const std::optional<network::RatingDelta>& delta) {
  if (!delta) return "";
  // The subtraction is done in signed 64 bits and always printed with its sign: 1208 to 1200 gives
  // (-8), an unchanged rating (+0).
  std::string line = fmt::format("Rating {} to {} ({:+d})", delta->Before, delta->After,
                                 static_cast<int64_t>(delta->After) - delta->Before);
  if (!delta->League.empty()) line += " · " + delta->League;
  return line;
}

std::string Summary(const OnlineResult& r) {
  if (r.Lost) return lostTitle;
  std::string s = r.Conceded ? "Conceded" : resultTitle(r.Won, r.Draw);
  if (std::string rating = RatingLine(r.Rated); !rating.empty()) s += " — " + rating;
  return s;
}

}  // namespace corv::game
