// The program's side of one stay on the match server: JSON lobby messages over a WebSocket, through which
// the player queues, hosts or joins a room, picks a race and readiness, starts a match, trades the game
// link's offer and answer, and hears the result. A supervising task reconnects after a loss (with "rejoin"
// once a room code is known) and relinks a started match whose game link is down. The scenes read the
// Lobby snapshot; the game link itself belongs to the session's GameClient.
//
// The player key and the room token authenticate the player: they travel only over wss://, or ws:// to a
// loopback host; any other ws:// address is refused before anything is dialled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "grevel/task/ticker.h"
#include "internal/network/client.h"
#include "internal/network/link.h"
#include "internal/network/view.h"

namespace corv::network {

// The match server's WebSocket address when the settings name none.
inline constexpr const char* DefaultServerURL = "ws://localhost:7420/ws";

struct Identity {
  std::string Name;
  std::string Key;  // the player's key: a credential, never logged or shown
};

struct Seat {
  int Slot = 0;
  int Race = 0;
  bool Ready = false;
  bool Taken = false;
  bool Connected = false;
  bool Bot = false;
  std::string Name;
  int Rating = 0;
  int Difficulty = 0;
};

struct ICEServer {
  std::vector<std::string> URLs;
  std::string Username;
  std::string Credential;
};

struct Profile {
  std::string Name;
  std::string Tag;
  int Rating = 0;
  std::string League;
  int Rank = 0;
  int Wins = 0;
  int Losses = 0;
  int PlacementLeft = 0;
};

struct QueueStatus {
  int Seconds = 0;
  int Players = 0;
  int Window = 0;
};

struct RatingDelta {
  int Before = 0;
  int After = 0;
  std::string League;
};

// One lobby message, both ways.
struct LobbyMsg {
  std::string Op;
  int Version = 0;
  std::string Code;
  std::string Token;
  int Race = 0;
  bool Ready = false;
  bool Bots = false;
  int Difficulty = 0;
  std::string SDP;
  int Slot = 0;
  bool Host = false;
  std::vector<Seat> Seats;
  std::optional<MatchStart> Match;
  std::vector<ICEServer> ICE;
  std::string Msg;
  int Winner = 0;
  std::string Name;
  std::string Key;
  bool Ranked = false;
  std::optional<network::Profile> Profile;
  std::optional<QueueStatus> Queue;
  std::optional<RatingDelta> Rated;
  int Seconds = 0;
  bool Requeue = false;
  bool Draw = false;
  // "retry": milliseconds until the server takes another offer (it takes one offer in a while from each
  // player). A program that does not know the message ignores it and waits out its time-out for an
  // answer, as it always did.
  int Ms = 0;
};

// The message as JSON text: keys in the fixed order, "op", "race", "slot" and "winner" always, the others
// only when set ("ms" last).
std::string EncodeLobbyMsg(const LobbyMsg& m);
// Reads one message; unknown keys are ignored, missing ones read as zero. Malformed text is an error.
base::Result<LobbyMsg> DecodeLobbyMsg(std::string_view text);

// The session's view for the scenes.
struct Lobby {
  std::string Code;
  int Slot = 0;
  bool Host = false;
  std::vector<Seat> Seats;
  bool Started = false;
  MatchStart Match;
  std::string Status;
  std::string Err;
  // How many "error" messages the server has sent: a refusal it repeats word for word counts again.
  int Refusals = 0;
  bool Over = false;
  int Winner = -1;
  bool Online = false;
  std::string Link;
  bool Linked = false;
  std::chrono::steady_clock::time_point StartsAt{};
  bool Draw = false;
  bool Ended = false;
  bool Ranked = false;
  bool Searching = false;
  QueueStatus Queue;
  std::optional<network::Profile> Profile;
  std::optional<RatingDelta> Rated;
};

// The session's waits. The defaults are the program's; tests shorten them.
struct SessionTimeouts {
  std::chrono::milliseconds Hello{10000};   // one connection: dial, hello and first reply
  std::chrono::milliseconds Write{5000};    // one message out
  std::chrono::milliseconds Link{20000};    // one game-link attempt
  std::chrono::milliseconds Answer{10000};  // the server's answer to an offer
  std::chrono::milliseconds Supervise{250};
  std::chrono::milliseconds Retry{1000};       // the pause after a failed reconnection
  std::chrono::milliseconds StaleViews{2000};  // no view for this long starts a new link
  size_t ReadLimit = 1 << 20;                  // the largest message read
  // The clock the supervisor wakes and pauses on; null: the machine's. Tests step it by hand.
  const grevel::task::TimeSource* Clock = nullptr;
};

class Session;

struct Dialer {
  std::shared_ptr<network::WebRTC> WebRTC;  // null: the stack's default
  Identity As;
  SessionTimeouts Timeouts;
  // PEM files of extra certificate authorities trusted for wss:// besides the system's (tests).
  std::vector<std::string> ExtraAuthorities;

  base::Result<std::shared_ptr<Session>> Join(const grevel::task::Context& ctx, const std::string& url,
                                              int race, const std::string& code) const;
  base::Result<std::shared_ptr<Session>> Queue(const grevel::task::Context& ctx, const std::string& url,
                                               int race) const;
  base::Result<std::shared_ptr<Session>> Host(const grevel::task::Context& ctx, const std::string& url,
                                              int race) const;
};

// The text of a refusal is the server's message as it stands (possibly empty).
bool IsRefusal(const base::Error& e);

class Session : public std::enable_shared_from_this<Session> {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A copy of the state; Online only while the game client's link is healthy.
  network::Lobby Lobby() const;
  base::Result<void> SetRace(int race);
  base::Result<void> SetReady(bool ready);
  base::Result<void> Start(bool);
  base::Result<void> StartVsBots(int difficulty);
  void Leave();
  void Close();

  // The session's game client, for the match scene.
  const std::shared_ptr<GameClient> Client;

  struct impl;

 private:
  friend struct Dialer;
  friend struct impl;
  Session(std::string url, Dialer dialer);
  std::unique_ptr<impl> d_;
};

}  // namespace corv::network
