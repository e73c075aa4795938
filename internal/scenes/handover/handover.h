// What one scene leaves for the next: the choices of the main menu and the match set-up, a save
// to resume, the online session and result, the replay to watch and the map to edit.
//
// Scenes run their handlers on tasks of their own, so every value sits behind one lock and is
// reached only through the functions below. The one-shot values (a pending save, the online
// session, the map to edit, the last online result) are taken and cleared in one step, so two
// readers never both act on them.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "internal/ai/difficulty.h"
#include "internal/domain/save/save.h"
#include "internal/domain/unit/unit.h"
#include "internal/network/session.h"

namespace corv::handover {

// The program's version, shown in the first log line, the main menu and the credits.
inline constexpr const char* BuildVersion = "v0.2.8";

// The outcome of the last online match, shown once by the online scene (its one-line summary is
// the match scene's Summary).
struct OnlineResult {
  bool Won = false;       // decided in the player's favour, and the player did not concede
  bool Conceded = false;  // the player left by surrendering
  bool Draw = false;      // the lobby reported a draw
  std::optional<network::RatingDelta> Rated;  // the last rating change the lobby reported; none unrated
  bool Lost = false;  // the server no longer had the match: no result, not conceded, not rated
};

// The player's faction for the next local match (Vavuzoviv at start).
unit::Race PlayerRace();
void SetPlayerRace(unit::Race r);
// Players of the next local match (2 at start).
int PlayerCount();
void SetPlayerCount(int n);
// The next match is the tutorial (true at start).
bool TutorialMode();
void SetTutorialMode(bool on);
// The next local match's map name (empty at start).
std::string MapName();
void SetMapName(std::string name);
// The computer opponents' level (Medium at start).
ai::Difficulty BotDifficulty();
void SetBotDifficulty(ai::Difficulty d);
// The replay file the viewer opens (empty at start).
std::string ReplayPath();
void SetReplayPath(std::string path);

// A save the next local match resumes; none at start.
void SetPendingSnapshot(std::unique_ptr<save::Snapshot> s);
std::unique_ptr<save::Snapshot> TakePendingSnapshot();
void ClearPendingSnapshot();
bool HasPendingSnapshot();

// The session of a started online match, as the online scene hands it to the match scene.
void SetOnlineSession(std::any session);
std::any TakeOnlineSession();

// The result of the last online match.
void SetLastOnlineResult(OnlineResult r);
std::optional<OnlineResult> TakeLastOnlineResult();

// The save the map editor opens; none for a new map.
void SetEditorMap(std::unique_ptr<save::Snapshot> s);
std::unique_ptr<save::Snapshot> TakeEditorMap();

// Every value back to its value at program start (for tests).
void Reset();

}  // namespace corv::handover
