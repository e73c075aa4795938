// The running match of the match scene: a local game on the in-process game server, with one
// computer opponent per rival and an auto-recorded replay, or an online game on the mirror world
// of a started match-server session. Either way the scene holds one `match` and reaches the world
// only through its `read`, which runs under the world owner's read lock.
//
// The match keeps no pointer into the world: a reader looks up what it needs (the local player's
// resources included, see resourcesOf) inside its read. A local match files player 0's resource
// record before the server loop starts, while no other task can see the world; online nothing is
// ever written into the mirror from here (the mirror belongs to the session's client, and its
// views are applied under the mirror's write lock).
//
// Threads. The server loop of a local match runs on a task of its own; the opponents and the
// recorder run on it, inside the server's write lock. `read` may be called from any scene task;
// `recordMirror` from inside an online read; `close` from any scene task, never inside a read and
// never from the server's own loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"
#include "internal/domain/player/player.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/input/sender.h"
#include "internal/network/client.h"
#include "internal/network/server.h"
#include "internal/network/session.h"

namespace corv::game {

// What an online match uses of its match-server session: the lobby snapshot and the session's game
// client. The program wraps a Session (sessionFor); tests give a fake.
class matchSession {
 public:
  virtual ~matchSession() = default;
  virtual network::Lobby Lobby() const = 0;
  virtual std::shared_ptr<network::GameClient> Client() const = 0;
};

// The session as a matchSession. Null stays null.
std::shared_ptr<matchSession> sessionFor(std::shared_ptr<network::Session> s);

// Where a local match takes its clocks and puts its replay. The program uses the defaults.
struct localSetup {
  const grevel::task::TimeSource* Time = nullptr;  // the server's step clock; null: the machine's
  std::string ReplayDir;                           // empty: the replay folder (replay::DefaultDir)
  std::function<int64_t()> UnixSeconds;            // the replay's name; null: the wall clock
  std::function<int64_t()> UnixNanos;              // a new match's seed; null: the wall clock
};

class match {
 public:
  match() = default;
  match(const match&) = delete;
  match& operator=(const match&) = delete;
  ~match();

  std::shared_ptr<player::Player> player;       // the local player's seat: ID, faction, selection, groups
  unit::Race race = unit::Race::Rivuziva;       // the local player's faction
  std::shared_ptr<network::GameClient> client;  // made here (local), the session's own (online)
  std::shared_ptr<input::CommandSender> sender;
  int rivals = 0;                               // other players of the match
  std::shared_ptr<network::GameServer> server;  // local matches only
  std::shared_ptr<matchSession> session;        // online matches only
  bool loaded = false;                          // resumed from a save

  bool online() const { return session != nullptr; }

  // Calls fn with the match world under the owner's read lock: the server's (local) or the
  // mirror's (online). fn must keep nothing it reaches after it returns. An online match whose
  // mirror is gone (the session reset its client) does not call fn.
  void read(const std::function<void(const world::World&)>& fn) const;

  // Once a frame inside an online read: writes a replay frame when the world's tick is at least
  // 20 past the last one written. Nothing for a local match or without a recorder.
  void recordMirror(const world::World& w);

  // Stops what the match started; only the first call does anything. A local match's server is
  // stopped and its loop awaited (so no step runs afterwards), then its client is closed; the
  // recorder is closed in every case. An online session is left to the caller.
  void close();

  // Whether a recorder is running (exporting a replay needs one), and its file.
  bool recording() const;
  std::string replayPath() const;
  // Ends the recording now: what is buffered is written and the file closed, and later frames write
  // nothing. The error of that flush or close; nothing, and no error, once closed or without one.
  base::Result<void> stopRecording();

 private:
  friend std::shared_ptr<match> newLocalMatch(const localSetup& setup);
  friend base::Result<std::shared_ptr<match>> newOnlineMatch(std::shared_ptr<matchSession> s,
                                                             const std::string& replayDir);

  // The server loop's task: closed when RunGameLoop has returned, and the thread it runs on.
  struct loopTask {
    grevel::task::Signal done;
    std::atomic<std::thread::id> thread{};
  };

  // The replay recorder and what guards it. The server's per-tick hook holds a share of this, not of
  // the match, so the match is never torn down from inside a step.
  struct replaySlot {
    std::mutex mu;                          // guards rec and recTick
    std::shared_ptr<replay::Recorder> rec;  // absent when recording could not start
    uint32_t recTick = 0;                   // tick of the last mirror frame written (online)
  };

  const std::shared_ptr<replaySlot> recording_ = std::make_shared<replaySlot>();
  std::shared_ptr<loopTask> loop_;  // local matches only
  std::atomic<bool> closed_{false};
};

// A local match from the hand-over values: a resumed PendingSnapshot or a new world of PlayerRace,
// PlayerCount and MapName; one opponent of BotDifficulty per rival; the replay "replay-<unix>.jsonl"
// labelled "Auto-recorded session" with a frame every 20 ticks; the server loop running. It cannot
// fail: a recorder that cannot start only leaves the match unrecorded.
std::shared_ptr<match> newLocalMatch();
std::shared_ptr<match> newLocalMatch(const localSetup& setup);

// The match of a started online session: "the online match has not started" while the lobby is not
// started or the client has no mirror. The replay is labelled "Online match".
base::Result<std::shared_ptr<match>> newOnlineMatch(std::shared_ptr<network::Session> s);
base::Result<std::shared_ptr<match>> newOnlineMatch(std::shared_ptr<matchSession> s,
                                                    const std::string& replayDir = "");

// The world of a generated match: the map (an empty name picks "Capillary Crossing" below three
// players, else "Four Chambers"), between 1 and the map's own number of players, the local player
// in slot 0 with race and each rival on the next faction in the cycle 0, 1, 2 that is not race.
std::unique_ptr<world::World> newMatchWorld(unit::Race race, int players, std::string_view mapName,
                                            int64_t seed);

// A started recorder on a new file "replay-<unix>.jsonl" in the replay folder, or none (logged as
// "replay recorder disabled: ...") when it cannot be made. A name that is taken is never
// overwritten: the next free of "replay-<unix>-2.jsonl", "-3" and so on is used.
std::shared_ptr<replay::Recorder> newRecorder(std::string_view label, uint32_t spacing);
std::shared_ptr<replay::Recorder> newRecorderIn(const std::string& dir, int64_t unixSeconds,
                                                std::string_view label, uint32_t spacing);

// The faction the local player (slot 0) plays in a world: that of its headquarters with the
// lowest ID, else of its lowest-ID structure, else of its lowest-ID unit (living ones only);
// fallback when it owns nothing.
unit::Race localFaction(const world::World& w, unit::Race fallback);

// A player's resource record in the world, zeros when the world has none. Read inside a read.
resource::PlayerResources resourcesOf(const world::World& w, int player);

}  // namespace corv::game
