// The game server: the authority of one match. It owns the world and steps it by the fixed
// 0.05 s of game time on a real-time schedule of 50 ms divided by the game-speed pace. Orders
// never touch the world when they arrive: they wait in a buffer and are applied in arrival order
// at the start of the next step, under the same lock as the step. Everything that may block on
// another component (the payload hook, network sends) runs after the lock is released.
//
// Locking. One read-write lock guards the world, the players, the order buffer and the view
// bookkeeping. A step holds it for writing; ReadWorld holds it for reading. Operations that take
// the write lock (InProcessCommand, Start, Stop, AddPlayer, ReceiveFrame) must never be called by
// a thread that already holds the lock, from inside ReadWorld or from a step's hooks: that would
// deadlock, so debug builds stop the program with a message saying so, and other builds refuse
// the call and log it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "grevel/task/context.h"
#include "grevel/task/rwlock.h"
#include "grevel/task/ticker.h"
#include "internal/domain/state/state.h"
#include "internal/domain/world/world.h"
#include "internal/network/protocol.h"

namespace corv::network {

using grevel::task::Duration;
using grevel::task::TimePoint;

// One remote player linked over the game link.
struct PlayerConn {
  int Slot = 0;
  std::shared_ptr<DataChannel> Reliable;  // ordered: command frames, pings and pongs; may be absent
  std::shared_ptr<DataChannel> State;     // unordered, no retransmission: view packets; may be absent
  std::shared_ptr<PeerConnection> PC;     // may be absent
  TimePoint LastSeen{};                   // set by Start
  std::shared_ptr<commandGate> gate;      // the intake of the player's command frames
};

// What a player last saw of each resource node: node ID to amount.
using NodeMemory = std::map<uint64_t, int>;

// The view packet of one step for the remote player in `slot`, built under the server's lock from
// what that player may see; it updates the player's node memory. An empty packet sends nothing.
base::Result<std::vector<uint8_t>> viewPacketFor(const world::World& w, int slot, NodeMemory& nodesSeen);

class GameServer;

// A server with the 2000 × 2000 placeholder world, no players, no hooks, not paused and the pace
// unset. Its steps are timed by `time` (the machine's steady clock unless a test gives another);
// `time` must outlive the server.
std::shared_ptr<GameServer> NewGameServer(const grevel::task::TimeSource& time = grevel::task::SystemTime());

class GameServer : public std::enable_shared_from_this<GameServer> {
 public:
  // The world this server steps. The owner may replace it, and installs the hooks, before the loop
  // starts; neither changes while it runs.
  std::unique_ptr<world::World> World;
  // Called under the lock before the world steps, after this step's orders (the computer
  // opponents and the replay recorder run here).
  std::function<void()> OnTick;
  // Called with each step's payload after the lock is released.
  std::function<void(const state::StatePayload&)> OnPayload;
  // Called under the lock right after the world steps.
  std::function<void(world::World&)> AfterTick;

  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Steps the world on schedule until Stop. Blocks; run it on a task of its own. A step that
  // overruns is followed by the missed steps back to back; steps more than 1 s behind are dropped.
  void RunGameLoop();
  // Marks every player as seen now and runs RunGameLoop on a task of its own.
  void Start();
  // Ends the loop (a waiting loop returns at once, a running step finishes first), then closes
  // every player's peer connection. The world, hooks and buffers stay as they are.
  void Stop();

  // Buffers one order of `player` for the next step. The ID list is copied.
  void InProcessCommand(int player, uint8_t msgType, std::span<const uint16_t> ids, double x, double y,
                        uint16_t targetID);
  // Calls fn with the world under the read lock. Called again from inside fn it simply runs the
  // inner fn under the lock already held.
  void ReadWorld(const std::function<void(const world::World&)>& fn);

  // The game speed: a finite p > 0 is stored, anything else is ignored. Unset reads as 1.
  void SetPace(double p);
  double Pace() const;
  // While paused no step runs; the schedule keeps moving, so resuming causes no burst.
  void SetPaused(bool b);
  bool Paused() const;

  // ---- remote players (the hosting side of the game link) ----

  // Links a remote player under the write lock, replacing any player of the same slot. A player
  // without a gate gets one for this world's size.
  void AddPlayer(std::shared_ptr<PlayerConn> conn);
  // Takes one command frame from the player in `slot` through its gate: a malformed or stale frame,
  // or one from a slot without a player, is dropped and never applied. True when it was buffered.
  bool ReceiveFrame(int slot, std::span<const uint8_t> frame);
  // Whether the slot has a player.
  bool Connected(int slot);
  // Whether the slot's player has both data channels open.
  bool Linked(int slot);

 private:
  friend std::shared_ptr<GameServer> NewGameServer(const grevel::task::TimeSource& time);
  explicit GameServer(const grevel::task::TimeSource& time);
  GameServer(const grevel::task::TimeSource& time,
             std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx);

  // One send to make once the lock is released.
  struct outgoing {
    std::shared_ptr<DataChannel> dc;
    std::shared_ptr<const std::vector<uint8_t>> data;
  };

  Duration interval() const;
  void tick();
  std::vector<int> sortedSlots() const;
  // False, after reporting the misuse, when this thread already holds the lock (see the top).
  bool mayLock(const char* operation) const;
  // Runs fn under the read lock, or directly when this thread already holds the lock.
  template <typename Fn>
  auto withRead(Fn&& fn);

  const grevel::task::TimeSource& time_;
  grevel::task::RWLock mu_;
  std::map<int, std::shared_ptr<PlayerConn>> players_;
  std::vector<ClientCommand> cmdBuf_;
  grevel::task::Context ctx_;
  grevel::task::CancelFunc cancel_;
  TimePoint lastPing_;
  std::map<int, NodeMemory> nodesSeen_;
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> pace_{0};  // the bits of a double; 0 is unset
};

}  // namespace corv::network
