// The game client: the player's end of a match.
//
// In a local match it takes the game server's state payloads (IngestPayload, installed as the server's
// payload hook) into its jitter buffer, and each frame the match scene asks it for the units at the render
// clock and for the attacks that clock has reached. Online it is also the offering end of the game link to
// the match server's host: orders go out as command frames on "reliable" (held while the link is down),
// the host's pings are answered there, and every view on "state" is applied to the mirror world.
//
// Two locks, never held together: mu_ guards the link, the jitter buffer, the render clock and the link
// bookkeeping; mirrorMu_ guards the mirror world and its view bookkeeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <shared_mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "grevel/task/ticker.h"
#include "internal/domain/state/state.h"
#include "internal/network/jitter_buffer.h"
#include "internal/network/link.h"
#include "internal/network/protocol.h"

namespace corv::world {
class World;
}

namespace corv::network {

struct MatchStart;

// The error of an order sent while the game link is down: the order is held and goes out with the next link.
const base::Error& ErrOrderHeld();  // "game link down: order held until it reconnects"
// The error of a link attempt that a Reset overtook.
const base::Error& ErrCalledOff();  // "the match was called off"

// How long a link attempt waits for candidate gathering (then it goes on with what it has) and for the
// "reliable" channel to open, and how old a held order may be when a link is adopted.
struct LinkTimeouts {
  std::chrono::milliseconds Gathering{1500};
  std::chrono::milliseconds Open{10000};
  std::chrono::milliseconds HoldOrders{5000};
};

// The answer to an offer, from the match server (or a test): (context, offer SDP) → answer SDP.
using SignalFunc =
    std::function<base::Result<std::string>(const grevel::task::Context& ctx, const std::string& offer)>;

class GameClient {
 public:
  GameClient();
  // A client whose peer connections come from api (null: the stack's default).
  explicit GameClient(std::shared_ptr<WebRTC> api);
  ~GameClient();
  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  // ---- the local road ----

  // Files one step's payload in the jitter buffer and keeps the render clock near it. Called by the local
  // server's loop after it has released its lock.
  void IngestPayload(const state::StatePayload& payload);
  // Forgets the units that the world no longer holds, so nothing removed is drawn on. Call it with the local
  // server's world under the server's read lock (the client's lock nests inside it, never the other way).
  void ForgetGoneUnits(const world::World& w);
  // The game-speed factor of the render clock; not positive means 1.
  void SetPace(double p);

  // ---- the render clock ----

  // How far, in ticks, the clock aims behind the newest tick; not positive means 2. Local matches use 1.25.
  void SetBufferDelay(double d);
  // Advances the render clock by dt seconds of real time and returns the units at the new clock.
  std::vector<InterpolatedUnit> GetInterpolatedState(double dt);
  // The attacks of every buffered tick after the previous call up to the render clock; each is handed out
  // once. Called once per frame, right after GetInterpolatedState.
  std::vector<state::CombatEvent> GetCombatEvents();
  // The render clock, in ticks.
  double RenderClock() const;

  // ---- the mirror world of an online match ----

  // Makes the mirror from the match's start record unless there is one already, and takes this client's
  // slot from it. The session calls it when the match begins.
  void StartMirror(const MatchStart& start);
  // The "state" channel's message handler: one view packet, applied to the mirror when it decodes, is newer
  // than the last accepted view and is addressed to this client's slot; its units then feed the jitter
  // buffer. Anything else is dropped without notice.
  void handleView(std::span<const uint8_t> packet);

  // Calls fn with the mirror (null before the online road starts one) under the mirror's read lock. The
  // mirror never leaves the lock: fn must not keep the pointer or anything it reaches.
  void ReadWorld(const std::function<void(const world::World*)>& fn) const;
  // Zero until a view has been accepted, else the time since the last one.
  std::chrono::steady_clock::duration SinceLastView() const;

  // ---- the game link ----

  // Sets up a game link: a peer connection with "reliable" and "state", the offer given to signal, the
  // answer applied; returns once "reliable" is open, and the new link replaces (and closes) the old one.
  // Every failed step closes the new connection and leaves the current link as it was.
  base::Result<void> ConnectPeer(const grevel::task::Context& ctx, const std::vector<WebRTCServer>& servers,
                                 const SignalFunc& signal);
  // Whether the link is up: a connection that is not disconnected, failed or closed, with "reliable" open.
  bool PeerHealthy() const;
  // Sends one order on "reliable", numbered after the last; while the link is down (or earlier orders are
  // still held) the order is held, the newest 64 at most, and ErrOrderHeld is returned.
  base::Result<void> SendCommand(uint8_t msgType, std::span<const uint16_t> ids, double x, double y,
                                 uint16_t targetID);
  // The number of held orders.
  int PendingOrders() const;
  // The "reliable" channel's message handler: a ping from the host is answered with one pong.
  void handleReliableMessage(std::span<const uint8_t> msg);
  // The waits of a link attempt (tests shorten them).
  void SetLinkTimeouts(LinkTimeouts t);
  // Where held orders read the time (tests move it by hand); the machine's clock by default.
  void SetTimeSource(const grevel::task::TimeSource* t);

  // ---- lifecycle ----

  // Drops the match's link, buffered state and mirror; the old peer connection is closed. The buffer delay
  // and pace stay.
  void Reset();
  // Ends the client: its context is cancelled and its peer connection, if any, closed.
  void Close();
  // The client's own context, done once Close has run.
  const grevel::task::Context& Context() const { return ctx_; }

 private:
  GameClient(std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx, std::shared_ptr<WebRTC> api);
  double bufferDelayLocked() const { return delay_ > 0 ? delay_ : 2; }
  void syncRenderClockLocked(uint32_t tick);
  void flushPendingLocked(grevel::task::TimePoint now);
  base::Result<void> sendFrameLocked(uint8_t msgType, std::span<const uint16_t> ids, double x, double y,
                                     uint16_t targetID);
  grevel::task::TimePoint now() const;

  // An order given while the link was down.
  struct pendingOrder {
    grevel::task::TimePoint at;
    uint8_t msgType = 0;
    std::vector<uint16_t> unitIDs;
    double x = 0;
    double y = 0;
    uint16_t targetID = 0;
  };
  // What the stack's callbacks reach the client through; emptied (under its lock) when the client goes.
  struct linkHooks {
    std::shared_mutex mu;
    GameClient* client = nullptr;
  };

  // The game link: one peer connection carrying the "reliable" and "state" channels; all may be absent.
  std::shared_ptr<Peer> PC;           // guarded by mu_
  std::shared_ptr<Channel> Reliable;  // guarded by mu_
  std::shared_ptr<Channel> State;     // guarded by mu_

  mutable std::mutex mu_;
  std::shared_ptr<JitterBuffer> buffer_;  // guarded by mu_
  uint32_t lastSeq_ = 0;                  // guarded by mu_: the last sequence number given to an order frame
  double renderClock_ = 0;                // guarded by mu_: ticks; 0 means unset
  double delay_ = 0;                      // guarded by mu_
  double sinceTick_ = 0;                  // guarded by mu_: seconds since the newest snapshot arrived
  double pace_ = 0;                       // guarded by mu_
  uint32_t lastEventTick_ = 0;            // guarded by mu_
  int gen_ = 0;                           // guarded by mu_: raised by every Reset
  std::vector<pendingOrder> pending_;     // guarded by mu_: oldest first, at most 64
  LinkTimeouts timeouts_;                 // guarded by mu_
  const grevel::task::TimeSource* time_;  // guarded by mu_
  const std::shared_ptr<WebRTC> api_;
  const std::shared_ptr<linkHooks> hooks_ = std::make_shared<linkHooks>();

  grevel::task::Context ctx_;
  grevel::task::CancelFunc cancel_;

  mutable std::shared_mutex mirrorMu_;
  std::unique_ptr<world::World> mirror_;                // guarded by mirrorMu_
  int slot_ = 0;                                        // guarded by mirrorMu_
  uint32_t lastViewTick_ = 0;                           // guarded by mirrorMu_
  std::chrono::steady_clock::time_point lastViewAt_{};  // guarded by mirrorMu_; zero before the first
};

std::shared_ptr<GameClient> NewGameClient();

}  // namespace corv::network
