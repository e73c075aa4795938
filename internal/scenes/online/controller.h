// The online screen's controller: everything the "Play Online" screen knows about online play, without
// a window. It dials the ranked queue, hosts and joins rooms, sends the player's lobby choices, reads
// the ladder, the player's profile and the server's status, and hands a started match over once.
//
// One mutex guards every field and is held only for short updates. Dials, lobby sends and ladder
// requests run on tasks of their own and file their results under it; the only other lock taken while
// it is held is the session's own (for its lobby snapshot), so the order is always controller, then
// session. A session's Leave, which may wait for the network's write time-out, is never called under it.
// The lobby messages of one session leave in the order the player chose them, through one queue per
// session drained by one task at a time.
//
// The player key goes only into the dialer; it is never logged, shown or kept in the State.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "grevel/task/context.h"
#include "internal/ai/bot.h"
#include "internal/network/session.h"
#include "internal/network/ladder.h"

namespace corv::online {

// The ladder's answers, as the network's ladder client reads them.
using network::Leaderboard;
using network::LeaderboardEntry;
using network::MatchRecord;
using network::ProfilePage;
using network::ServerStatus;

// The page on show. Every value other than the first four is the Name & Server page.
enum Page : int {
  PageRanked = 0,
  PageCustom = 1,
  PageLadder = 2,
  PageProfile = 3,
  PageIdentity = 4,
};

// "Ranked Quick Match", "Custom Game", "Ladder", "My Profile", and "Name & Server" for any other value.
std::string_view String(Page p);

// The race value of the "Random" choice; 0-2 are the factions.
inline constexpr int RaceRandom = -1;

// The code a panel button carries; Do carries it out.
enum Action : int {
  ActRace = 1,  // Arg: race 0-2 or -1
  ActQueue = 2,
  ActCancel = 3,
  ActHost = 4,
  ActJoin = 5,
  ActLeaveRoom = 6,
  ActReady = 7,  // Arg: 1 ready, 0 not ready
  ActStart = 8,
  ActStartBots = 9,
  ActLadderPrev = 10,
  ActLadderNext = 11,
  ActRefresh = 12,
  ActSaveIdentity = 13,  // the scene saves the identity itself
  ActBotLevel = 14,
};

// A button of a panel row: a description, not a widget.
struct Button {
  std::string Label;
  Action Act = ActRace;
  int Arg = 0;
  bool Active = false;  // drawn as selected

  bool operator==(const Button&) const = default;
};

// Everything the screen shows, copied whole every frame. The answers are shared and never changed
// once filed, so a copy costs little.
struct State {
  online::Page Page = PageRanked;
  int Race = 0;                             // 0-2, or RaceRandom
  std::string Name;                         // the cleaned display name; empty until one is saved
  std::string Tag;                          // the ladder tag the match server gave; empty until known
  std::string Server;                       // the match server's WebSocket address
  std::optional<network::Profile> Profile;  // the player's own standing
  ai::Difficulty BotLevel = ai::DifficultyMedium;
  std::string Busy;        // progress of a connection attempt under way
  bool InSession = false;  // a session is open and has not been handed over
  network::Lobby Lobby;    // the open session's last snapshot
  std::string Err;
  std::string Notice;
  std::shared_ptr<const online::Leaderboard> Ladder;  // none: not loaded
  std::string LadderErr;
  int LadderOffset = 0;                                    // the first ladder row asked for
  std::shared_ptr<const online::ProfilePage> ProfilePage;  // none: not loaded
  std::string ProfileErr;
  std::optional<ServerStatus> Status;
  std::string StatusErr;
};

// The lobby of no session: everything empty, false or zero, and no winner.
network::Lobby emptyLobby();

// How the controller reads the ladder service.
class API {
 public:
  virtual ~API() = default;
  virtual base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context& ctx,
                                                        const std::string& server, int limit) = 0;
  virtual base::Result<online::ProfilePage> Profile(const grevel::task::Context& ctx,
                                                    const std::string& server, const std::string& player) = 0;
  virtual base::Result<ServerStatus> Status(const grevel::task::Context& ctx, const std::string& server) = 0;
};

// The ladder service over the network's ladder requests (FetchLeaderboard, FetchProfile, FetchStatus).
class HTTPAPI final : public API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context& ctx, const std::string& server,
                                                int limit) override;
  base::Result<online::ProfilePage> Profile(const grevel::task::Context& ctx, const std::string& server,
                                            const std::string& player) override;
  base::Result<ServerStatus> Status(const grevel::task::Context& ctx, const std::string& server) override;
};

// What the controller uses of a match-server session. The program wraps a network Session
// (sessionFor); tests give a fake.
class LobbySession {
 public:
  virtual ~LobbySession() = default;
  virtual network::Lobby Lobby() const = 0;
  virtual base::Result<void> SetRace(int race) = 0;
  virtual base::Result<void> SetReady(bool ready) = 0;
  virtual base::Result<void> Start() = 0;
  virtual base::Result<void> StartVsBots(int difficulty) = 0;
  // Tells the server "leave" and closes the session; may wait for the write time-out.
  virtual void Leave() = 0;
  virtual void Close() = 0;
  // The network session underneath, which the match scene takes over; null for a fake.
  virtual std::shared_ptr<network::Session> Net() const = 0;
};

// The session as a LobbySession. Null stays null.
std::shared_ptr<LobbySession> sessionFor(std::shared_ptr<network::Session> s);

// One way of opening a session: (context, dialer, server address, race).
using dialFunc = std::function<base::Result<std::shared_ptr<LobbySession>>(
    const grevel::task::Context&, const network::Dialer&, const std::string&, int)>;

// The three ways the controller opens sessions. The program uses the network's (networkDials).
struct Dials {
  dialFunc Queue;                                  // the ranked queue
  dialFunc Host;                                   // open a room
  std::function<dialFunc(std::string code)> Join;  // join the room with this code
};
Dials networkDials();

class Controller;

// A controller starting from `initial`. The key is sent when a session is opened and never shown.
std::shared_ptr<Controller> NewController(State initial, std::string key, network::Dialer dialer,
                                          std::shared_ptr<API> api, Dials dials = networkDials());

class Controller : public std::enable_shared_from_this<Controller> {
  struct token {};

 public:
  Controller(token, online::State initial, std::string key, network::Dialer dialer, std::shared_ptr<API> api,
             Dials dials);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Brings the state up to date with the open session and returns a copy.
  online::State State();
  // The session whose match has started and whose game link is up, once; null otherwise.
  std::shared_ptr<LobbySession> TakeStarted();

  void SetPage(online::Page page);
  void SetNotice(std::string text);
  // Cleans and stores the name, and the server (the built-in one when blank). A refused name stays
  // on the error line and is returned.
  base::Result<void> SetIdentity(const std::string& name, const std::string& server);
  // Carries out a button's action; the room code matters only for ActJoin.
  void Do(const Button& button, const std::string& roomCode);

  void RefreshProfile();
  void RefreshStatus();

  // Leaves the open session, gives up an attempt under way, and leaves a started session nobody took.
  void Close();

  friend std::shared_ptr<Controller> NewController(online::State, std::string, network::Dialer,
                                                   std::shared_ptr<API>, Dials);

 private:
  // The screen puts its own failures (the player key, the settings file) on the error line.
  friend class visit;
  struct sendQueue;

  void refresh(online::Page page);
  void report(const base::Error& e);
  void fail(std::string text);
  void dial(const dialFunc& how, std::string busy);
  void leave();
  // Queues one lobby message for the open session; nothing without one.
  void send(std::function<base::Result<void>(LobbySession&)> msg);
  static void drain(std::shared_ptr<Controller> self, std::shared_ptr<sendQueue> q);

  std::mutex mu_;
  online::State st_;
  const std::string key_;
  const network::Dialer dialer_;
  const std::shared_ptr<API> api_;
  const Dials dials_;
  std::shared_ptr<LobbySession> sess_;
  std::shared_ptr<sendQueue> queue_;  // the open session's lobby messages
  std::shared_ptr<LobbySession> started_;
  uint64_t gen_ = 0;
  std::string errSeen_;
  int refusalsSeen_ = 0;  // the session's Refusals when errSeen_ was marked
};

// -1 becomes a uniformly random 0, 1 or 2 from the process's shared generator; any other value stays.
int resolveRace(int race);
// Restarts the shared generator of resolveRace from a seed (tests).
void seedRaces(uint64_t seed);

// The level after `level` in the order Easy, Medium, Hard, wrapping to Easy; Medium for an unknown level.
ai::Difficulty nextLevel(ai::Difficulty level);

}  // namespace corv::online
