// The words of an online match: the notices its feed shows while it runs (lobby status and errors,
// a stalled game link and its return), whether it is decided and won, the banner's title and rating
// line, and the one-line summary of the result that the online scene shows afterwards.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/network/session.h"
#include "internal/scenes/handover/handover.h"

namespace corv::game {

// What an online match leaves for the online scene; it travels in the hand-over's LastOnlineResult.
using OnlineResult = handover::OnlineResult;

// The feed notices of one online match. The frame loop owns it.
struct onlineNews {
  std::string lastStatus;  // the lobby's Status and Err at the previous frame
  std::string lastErr;
  bool stalled = false;  // the game link was stalled at the previous frame
  bool gone = false;     // the server no longer had the match at the previous frame

  // The lines for this frame, in order: a new status, a new error (once the server no longer has the
  // match, its lostLine in the error's place), the link lost (a stall of more than 3 s while the match
  // is neither over nor gone) or back again. since is the game client's time since the last view (zero
  // before the first).
  std::vector<std::string> update(std::chrono::steady_clock::duration since, const network::Lobby& lobby);
};

// Whether the server no longer has the match: the session ended (a refused rejoin, "kicked", a
// "cancelled" without requeue) before any result came.
bool lostByServer(const network::Lobby& lobby);

// "The server no longer has this match: " and the server's reason (the lobby's Err); without the colon
// when it gave none.
std::string lostLine(const std::string& reason);

// The banner's title and the summary of a match the server no longer has.
inline constexpr const char* lostTitle = "Lost by the server";

// (won, decided): a draw the lobby reports is decided and not won; otherwise the lobby's winner once
// it is over and names one, else the world's winner; a winner below 0 is undecided.
std::pair<bool, bool> onlineOutcome(const network::Lobby& lobby, int worldWinner, int me);

// "Draw" when draw, else "Victory" when won, else "Defeat".
std::string resultTitle(bool won, bool draw);

// "Rating 1500 to 1512 (+12) · Gold"; empty without a delta.
std::string RatingLine(const std::optional<network::RatingDelta>& delta);

// lostTitle for a match the server lost; otherwise "Conceded" or the result title, then " — " and the
// rating line when there is one.
std::string Summary(const OnlineResult& r);

}  // namespace corv::game
