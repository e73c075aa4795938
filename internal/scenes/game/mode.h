// What differs between a local match and an online one, in one place. The scene chooses the form
// at start: a local match (against computer opponents, the tutorial, a loaded save) runs its own
// server, which the menu pauses and the pace setting drives, and ends on the world's winner with a
// banner and then the score screen; an online match is the match server's, ends on the lobby's
// outcome with the rating, and is left through its session.
//
// The mode also keeps how the match stands at its end, which the frame and the keys share. Every
// operation runs inside the input handler's lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "grevel/task/ticker.h"
#include "internal/domain/world/types.h"
#include "internal/scenes/game/match.h"
#include "internal/scenes/game/online.h"

namespace corv::game {

struct sceneState;
struct frameInput;

// An online match's session as the scene uses it: besides what the match reads, leaving it
// (conceding: the server hears of it before the connection closes) and closing it.
class onlineSession : public matchSession {
 public:
  virtual void Leave() = 0;
  virtual void Close() = 0;
};

// The program's session as an onlineSession. Null stays null.
std::shared_ptr<onlineSession> onlineSessionFor(std::shared_ptr<network::Session> s);

class matchMode {
 public:
  virtual ~matchMode() = default;
  virtual bool online() const = 0;

  // The game's pace from the settings (a local match's server and client).
  virtual void applyPace(match&, double) {}
  // The menu opened or closed (a local match pauses behind it).
  virtual void menuShown(match&, bool) {}
  // Why quicksave or quickload cannot run here; empty when they can.
  virtual std::string noSaving() const { return ""; }
  virtual std::string noLoading() const { return ""; }
  // Inside the frame's world read, before the layers sync.
  virtual void beforeSync(match&, const world::World&) {}
  // The end of the match, once a frame after everything else; winner is the world's.
  virtual void end(sceneState& s, const frameInput& in, int winner) = 0;
  // Leaves the decided or abandoned match; conceded when the player gives up.
  virtual void leave(sceneState& s, bool conceded) = 0;
  // The window is closing (the match itself is closed by the scene).
  virtual void windowClosed() {}

  // How the match stands: decided once and for good, when, and whether the player won.
  bool over = false;
  bool won = false;  // online; a local match computes it afresh every frame
  grevel::task::TimePoint endedAt{};
};

// The local form.
std::unique_ptr<matchMode> localMode();
// The online form over the session that the online scene handed over.
std::unique_ptr<matchMode> onlineMode(std::shared_ptr<onlineSession> session);

}  // namespace corv::game
