/*
 * Runs one match in fixed world steps and serves its remote players. RunGameLoop sleeps until each
 * deadline and calls tick, which drains the order buffer, steps the world and builds packets under
 * the write lock, then hands out the payload and packets once the lock is free. Orders reach the
 * buffer directly from InProcessCommand, or from ReceiveFrame through the player's gate. A
 * per-thread list of held servers lets readers nest and lets the locking operations detect a call
 * from inside ReadWorld or a hook. Pace and pause are atomics outside the lock.
 */
#include "internal/network/server.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "grevel/task/pool.h"

namespace corv::network {

namespace {

using namespace std::chrono_literals;

constexpr double kPeriodNanos = world::kStepSeconds * 1e9;  // real time between steps at pace 1
constexpr Duration kMaxStepLag = 1s;                        // steps further behind than this are dropped
constexpr Duration kPingEvery = 5s;
constexpr uint64_t kMaxStateBuffered = 262'144;  // a "state" channel holding more skips a view

// Servers whose lock the current thread holds, innermost last.
thread_local std::vector<const GameServer*> tHeld;

// Marks the current thread as holding a server's lock for the life of the scope.
class Holding {
 public:
  // Declared after the lock object, so it is destroyed before the lock is released and the list
  // never names a lock already given up. pop_back relies on scopes ending in reverse order.
  explicit Holding(const GameServer* s) { tHeld.push_back(s); }
  ~Holding() { tHeld.pop_back(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
};

bool heldHere(const GameServer* s) { return std::find(tHeld.begin(), tHeld.end(), s) != tHeld.end(); }

// A line of the standard log: date and time of day, then the message.
void logLine(const std::string& msg) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  fmt::print(stderr, "{:%Y/%m/%d %H:%M:%S} {}\n", tm, msg);
}

}  // namespace

std::shared_ptr<GameServer> NewGameServer(const grevel::task::TimeSource& time) {
  // The constructor is private, so make_shared could not reach it; the shared_ptr owner is what
  // Start's shared_from_this needs.
  return std::shared_ptr<GameServer>(new GameServer(time));
}

GameServer::GameServer(const grevel::task::TimeSource& time)
    : GameServer(time, grevel::task::WithCancel(grevel::task::Context::Background())) {}

GameServer::GameServer(const grevel::task::TimeSource& time,
                       std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx)
    : World(world::New()),
      time_(time),
      ctx_(std::move(ctx.first)),
      cancel_(std::move(ctx.second)),
      lastPing_(time.Now()) {}

bool GameServer::mayLock(const char* operation) const {
  if (!heldHere(this)) return true;
  const std::string msg = fmt::format(
      "GameServer::{} called by a thread that holds the server's lock (inside ReadWorld or a step "
      "hook): it would deadlock",
      operation);
#ifndef NDEBUG
  fmt::print(stderr, "{}\n", msg);
  std::abort();
#else
  logLine(msg + "; the call is refused");
  return false;
#endif
}

template <typename Fn>
auto GameServer::withRead(Fn&& fn) {
  // A second shared lock on one thread can hang behind a writer that waits for the first, so a
  // nested call reuses the lock already held, be it a reader's or a step's.
  if (heldHere(this)) return fn();
  std::shared_lock lock(mu_);
  Holding held(this);
  return fn();
}

void GameServer::RunGameLoop() {
  const grevel::task::Signal done = ctx_.Done();
  // A zero timer's first firing starts the schedule.
  time_.SleepUntil(time_.Now(), done);
  if (done.IsClosed()) return;
  // Read after the wake-up; the first step falls one interval later, at 50 ms for pace 1, not at
  // once.
  TimePoint due = time_.Now();
  for (;;) {
    const TimePoint next = grevel::task::SaturatingAdd(due, interval());
    const TimePoint now = time_.Now();
    // With a step due at 100 ms and the clock at 1100 ms the lag is exactly 1 s, so due stays 100
    // and the missed steps run without sleeping. At 1101 ms due becomes 1101 and the schedule
    // restarts there.
    due = now - next > kMaxStepLag ? now : next;
    time_.SleepUntil(due, done);
    if (done.IsClosed()) return;
    if (!paused_.load()) tick();
  }
}

void GameServer::Start() {
  if (!mayLock("Start")) return;
  {
    std::scoped_lock lock(mu_);
    const TimePoint now = time_.Now();
    for (auto& [slot, conn] : players_) conn->LastSeen = now;
    lastPing_ = now;
  }
  // The captured shared_ptr keeps the server alive until the loop returns, even if the caller
  // drops its own.
  grevel::task::Go([self = shared_from_this()] { self->RunGameLoop(); });
}

void GameServer::Stop() {
  // Cancelling comes before the lock check, so the loop still ends when the rest of the call is
  // refused.
  cancel_();
  if (!mayLock("Stop")) return;
  // The peer connections close after the lock is released: closing one waits for the stack's
  // threads, whose callbacks may be waiting for this very lock.
  std::vector<std::shared_ptr<PeerConnection>> peers;
  {
    std::scoped_lock lock(mu_);
    for (auto& [slot, conn] : players_) {
      if (conn->PC) peers.push_back(conn->PC);
    }
  }
  for (const auto& pc : peers) pc->Close();
}

void GameServer::InProcessCommand(int player, uint8_t msgType, std::span<const uint16_t> ids, double x,
                                  double y, uint16_t targetID) {
  if (!mayLock("InProcessCommand")) return;
  ClientCommand c;
  c.PlayerID = player;
  c.MsgType = msgType;
  c.UnitIDs.assign(ids.begin(), ids.end());
  c.TargetX = x;
  c.TargetY = y;
  c.TargetID = targetID;
  std::scoped_lock lock(mu_);
  cmdBuf_.push_back(std::move(c));
}

void GameServer::ReadWorld(const std::function<void(const world::World&)>& fn) {
  withRead([&] { fn(*World); });
}

void GameServer::SetPace(double p) {
  if (std::isfinite(p) && p > 0) pace_.store(std::bit_cast<uint64_t>(p));
}

double GameServer::Pace() const {
  const uint64_t bits = pace_.load();
  // Zero bits are the double 0.0, which SetPace rejects, so they can stand for unset.
  return bits == 0 ? 1.0 : std::bit_cast<double>(bits);
}

void GameServer::SetPaused(bool b) { paused_.store(b); }

bool GameServer::Paused() const { return paused_.load(); }

Duration GameServer::interval() const {
  // Truncated to whole nanoseconds; a pace so slow that the period does not fit waits for ever.
  const double ns = std::trunc(kPeriodNanos / Pace());
  // The cap keeps the cast to int64_t in range; converting a double that does not fit is undefined
  // behaviour.
  const double most = static_cast<double>(std::chrono::nanoseconds::max().count() / 2);
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(std::min(ns, most)));
  return std::chrono::duration_cast<Duration>(period);
}

std::vector<int> GameServer::sortedSlots() const {
  std::vector<int> out;
  out.reserve(players_.size());
  for (const auto& [slot, conn] : players_) out.push_back(slot);
  return out;  // the map keeps them ascending
}

void GameServer::tick() {
  // The shared pointers keep each channel and buffer alive after the lock is released, even if
  // AddPlayer replaces the player meanwhile.
  std::vector<outgoing> sends;
  std::function<void(const state::StatePayload&)> hook;
  state::StatePayload payload;
  {
    std::scoped_lock lock(mu_);
    Holding held(this);

    // Pings are built now and sent with everything else once the lock is released.
    const TimePoint now = time_.Now();
    if (now - lastPing_ > kPingEvery) {
      const auto ping =
          std::make_shared<const std::vector<uint8_t>>(SerializeCommand(0, MsgPing, {}, 0, 0, 0).value());
      for (const auto& [slot, conn] : players_) {
        if (conn->Reliable && conn->Reliable->Open()) sends.push_back({conn->Reliable, ping});
      }
      lastPing_ = now;
    }

    std::vector<ClientCommand> orders;
    // The swap empties the buffer under the lock that guards every append, so no order is lost or
    // applied twice and later ones wait for the next step.
    orders.swap(cmdBuf_);
    for (const ClientCommand& c : orders) applyCommand(*World, c);

    if (OnTick) OnTick();
    payload = World->Tick(world::kStepSeconds);
    if (AfterTick) AfterTick(*World);
    hook = OnPayload;

    for (const int slot : sortedSlots()) {
      const std::shared_ptr<PlayerConn>& conn = players_.at(slot);
      // Skipping happens before viewPacketFor runs, so the slot's node memory stays as the last
      // built view left it.
      if (!conn->State || !conn->State->Open() || conn->State->BufferedAmount() > kMaxStateBuffered) continue;
      base::Result<std::vector<uint8_t>> packet = viewPacketFor(*World, slot, nodesSeen_[slot]);
      if (!packet.ok()) {
        logLine(fmt::format("encode view for slot {}: {}", slot, packet.error().Message()));
        continue;
      }
      if (packet->empty()) continue;
      sends.push_back({conn->State, std::make_shared<const std::vector<uint8_t>>(std::move(*packet))});
    }
  }
  if (hook) hook(payload);
  for (const outgoing& o : sends) (void)o.dc->Send(*o.data);
}

void GameServer::AddPlayer(std::shared_ptr<PlayerConn> conn) {
  if (conn == nullptr || !mayLock("AddPlayer")) return;
  std::scoped_lock lock(mu_);
  // The gate takes its bounds from the world in place now, so the world must be installed before
  // such a player is added.
  if (!conn->gate) {
    conn->gate = std::make_shared<commandGate>(
        commandGate{static_cast<double>(World->WorldW), static_cast<double>(World->WorldH), 0});
  }
  players_[conn->Slot] = std::move(conn);
}

bool GameServer::ReceiveFrame(int slot, std::span<const uint8_t> frame) {
  if (!mayLock("ReceiveFrame")) return false;
  std::scoped_lock lock(mu_);
  const auto it = players_.find(slot);
  if (it == players_.end() || !it->second->gate) return false;
  // The gate is used under the write lock, so frames pass it one at a time and are buffered in the
  // order they were admitted.
  std::optional<ClientCommand> c = it->second->gate->admit(slot, frame, time_.Now());
  if (!c) return false;
  cmdBuf_.push_back(std::move(*c));
  return true;
}

bool GameServer::Connected(int slot) {
  return withRead([&] { return players_.contains(slot); });
}

bool GameServer::Linked(int slot) {
  return withRead([&] {
    const auto it = players_.find(slot);
    if (it == players_.end()) return false;
    const PlayerConn& c = *it->second;
    return c.Reliable && c.Reliable->Open() && c.State && c.State->Open();
  });
}

}  // namespace corv::network
