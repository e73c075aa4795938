// The game client: the player's end of a match.
//
// In a local match it takes the game server's state payloads (IngestPayload, installed as the server's
// payload hook) into its jitter buffer, and each frame the match scene asks it for the units at the render
// clock and for the attacks that clock has reached. Online it will also hold the game link and the mirror
// world; the mirror's record and the link's slots are here, the link itself comes with the online road.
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

#include "grevel/task/context.h"
#include "internal/domain/state/state.h"
#include "internal/network/jitter_buffer.h"
#include "internal/network/protocol.h"

namespace corv::world {
class World;
}

namespace corv::network {

struct MatchStart;

class GameClient {
 public:
  GameClient();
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

  // ---- lifecycle ----

  // Drops the match's link, buffered state and mirror; the old peer connection is closed. The buffer delay
  // and pace stay.
  void Reset();
  // Ends the client: its context is cancelled and its peer connection, if any, closed.
  void Close();
  // The client's own context, done once Close has run.
  const grevel::task::Context& Context() const { return ctx_; }

 private:
  explicit GameClient(std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx);
  double bufferDelayLocked() const { return delay_ > 0 ? delay_ : 2; }
  void syncRenderClockLocked(uint32_t tick);

  // The game link: one peer connection carrying the "reliable" and "state" channels; all may be absent.
  std::shared_ptr<PeerConnection> PC;     // guarded by mu_
  std::shared_ptr<DataChannel> Reliable;  // guarded by mu_
  std::shared_ptr<DataChannel> State;     // guarded by mu_

  mutable std::mutex mu_;
  std::shared_ptr<JitterBuffer> buffer_;  // guarded by mu_
  uint32_t lastSeq_ = 0;                  // guarded by mu_: the last sequence number given to an order frame
  double renderClock_ = 0;                // guarded by mu_: ticks; 0 means unset
  double delay_ = 0;                      // guarded by mu_
  double sinceTick_ = 0;                  // guarded by mu_: seconds since the newest snapshot arrived
  double pace_ = 0;                       // guarded by mu_
  uint32_t lastEventTick_ = 0;            // guarded by mu_
  int gen_ = 0;                           // guarded by mu_: raised by every Reset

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
