/*
 * Holds the values that one scene leaves for the next in a single State behind one mutex. Setters
 * overwrite, plain getters return copies, and the Take functions move a value out and empty its
 * slot under the same lock. No reference to the State leaves this code, so a caller's value cannot
 * change under it.
 */
#include "internal/scenes/handover/handover.h"

#include <mutex>
#include <utility>

namespace corv::handover {
namespace {

// The initialisers are the values at program start, and Reset restores them by building a fresh
// State; a new member needs its default here.
struct State {
  unit::Race race = unit::Race::Vavuzoviv;
  int players = 2;
  bool tutorial = true;
  std::string mapName;
  ai::Difficulty difficulty = ai::DifficultyMedium;
  std::string replayPath;
  std::unique_ptr<save::Snapshot> pending;
  // Type-erased, so the taker has to any_cast to exactly the type that was stored.
  std::any session;
  std::optional<OnlineResult> lastResult;
  std::unique_ptr<save::Snapshot> editorMap;
};

std::mutex mu;
// Made on the first call. The reference is unguarded, so callers hold mu for as long as they use
// it.
State& state() {
  static State s;
  return s;
}

}  // namespace

unit::Race PlayerRace() {
  std::scoped_lock l(mu);
  return state().race;
}
void SetPlayerRace(unit::Race r) {
  std::scoped_lock l(mu);
  state().race = r;
}
int PlayerCount() {
  std::scoped_lock l(mu);
  return state().players;
}
void SetPlayerCount(int n) {
  std::scoped_lock l(mu);
  state().players = n;
}
bool TutorialMode() {
  std::scoped_lock l(mu);
  return state().tutorial;
}
void SetTutorialMode(bool on) {
  std::scoped_lock l(mu);
  state().tutorial = on;
}
std::string MapName() {
  std::scoped_lock l(mu);
  return state().mapName;
}
void SetMapName(std::string name) {
  std::scoped_lock l(mu);
  state().mapName = std::move(name);
}
ai::Difficulty BotDifficulty() {
  std::scoped_lock l(mu);
  return state().difficulty;
}
void SetBotDifficulty(ai::Difficulty d) {
  std::scoped_lock l(mu);
  state().difficulty = d;
}
std::string ReplayPath() {
  std::scoped_lock l(mu);
  return state().replayPath;
}
void SetReplayPath(std::string path) {
  std::scoped_lock l(mu);
  state().replayPath = std::move(path);
}

void SetPendingSnapshot(std::unique_ptr<save::Snapshot> s) {
  std::scoped_lock l(mu);
  state().pending = std::move(s);
}
std::unique_ptr<save::Snapshot> TakePendingSnapshot() {
  std::scoped_lock l(mu);
  return std::exchange(state().pending, nullptr);
}
void ClearPendingSnapshot() {
  std::unique_ptr<save::Snapshot> old;
  {
    std::scoped_lock l(mu);
    old = std::exchange(state().pending, nullptr);
  }
  // A whole world is freed outside the lock.
}
// Only a snapshot of the moment: another task may take the save right after. Whoever needs it
// should call TakePendingSnapshot and test for null.
bool HasPendingSnapshot() {
  std::scoped_lock l(mu);
  return state().pending != nullptr;
}

void SetOnlineSession(std::any session) {
  std::scoped_lock l(mu);
  state().session = std::move(session);
}
std::any TakeOnlineSession() {
  std::scoped_lock l(mu);
  return std::exchange(state().session, std::any{});
}

void SetLastOnlineResult(OnlineResult r) {
  std::scoped_lock l(mu);
  state().lastResult = r;
}
// A moved-from optional still counts as holding a value, so the exchange with nullopt is what
// makes the second take come back empty.
std::optional<OnlineResult> TakeLastOnlineResult() {
  std::scoped_lock l(mu);
  return std::exchange(state().lastResult, std::nullopt);
}

void SetEditorMap(std::unique_ptr<save::Snapshot> s) {
  std::scoped_lock l(mu);
  state().editorMap = std::move(s);
}
std::unique_ptr<save::Snapshot> TakeEditorMap() {
  std::scoped_lock l(mu);
  return std::exchange(state().editorMap, nullptr);
}

// The old values end up in fresh, which is declared outside the locked block, so saves and session
// are destroyed after the lock is released.
void Reset() {
  State fresh;
  {
    std::scoped_lock l(mu);
    std::swap(state(), fresh);
  }
}

}  // namespace corv::handover
