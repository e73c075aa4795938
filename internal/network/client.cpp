#include "internal/network/client.h"

#include <algorithm>
#include <cmath>

#include "internal/domain/world/world.h"
#include "internal/network/view.h"
#include "internal/network/viewcodec.h"

namespace corv::network {

namespace {

constexpr double kTicksPerSecond = 20;
// The clock never runs closer to the newest snapshot than this, nor further behind it than kMaxLag.
constexpr double kMinLag = 0.1;
constexpr double kMaxLag = 3;
// An arriving tick re-anchors a clock more than this many ticks behind it.
constexpr double kReanchorLag = 4;

}  // namespace

GameClient::GameClient() : GameClient(grevel::task::WithCancel(grevel::task::Context::Background())) {}

GameClient::GameClient(std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx)
    : buffer_(NewJitterBuffer(4)), ctx_(std::move(ctx.first)), cancel_(std::move(ctx.second)) {}

GameClient::~GameClient() { cancel_(); }

std::shared_ptr<GameClient> NewGameClient() { return std::make_shared<GameClient>(); }

void GameClient::IngestPayload(const state::StatePayload& payload) {
  std::scoped_lock lock(mu_);
  buffer_->Insert(payload);
  syncRenderClockLocked(payload.TickNum);
}

void GameClient::ForgetGoneUnits(const world::World& w) {
  std::unordered_set<uint16_t> live;
  live.reserve(w.Units.size());
  for (const auto& [id, u] : w.Units) {
    if (u.IsAlive()) live.insert(static_cast<uint16_t>(id));
  }
  std::scoped_lock lock(mu_);
  buffer_->ForgetGone(w.TickNum, live);
}

void GameClient::SetPace(double p) {
  std::scoped_lock lock(mu_);
  pace_ = p;
}

void GameClient::SetBufferDelay(double d) {
  std::scoped_lock lock(mu_);
  delay_ = d;
}

double GameClient::RenderClock() const {
  std::scoped_lock lock(mu_);
  return renderClock_;
}

// After each insert: a tick that became the newest restarts the time since the newest snapshot, and a clock
// that is unset, too far behind the tick or ahead of it is put the buffer delay behind it.
void GameClient::syncRenderClockLocked(uint32_t tick) {
  if (tick >= buffer_->LatestTick()) sinceTick_ = 0;
  const double t = tick;
  if (renderClock_ == 0 || renderClock_ < t - kReanchorLag || renderClock_ > t) {
    renderClock_ = t - bufferDelayLocked();
  }
}

// The clock aims the buffer delay behind an estimate of the server's tick now, and corrects its speed by at
// most half to get there rather than jumping; it never comes within 0.1 tick of the newest snapshot and
// never falls more than 3 ticks behind it.
std::vector<InterpolatedUnit> GameClient::GetInterpolatedState(double dt) {
  std::scoped_lock lock(mu_);
  const double p = pace_ > 0 ? pace_ : 1;
  const double n = buffer_->LatestTick();
  if (n == 0) {
    renderClock_ += kTicksPerSecond * dt * p;
    return {};
  }
  sinceTick_ += dt;
  const double est = n + std::min(sinceTick_ * kTicksPerSecond * p, 1.0);
  const double corr = std::clamp(0.5 * (est - bufferDelayLocked() - renderClock_), -0.5, 0.5);
  renderClock_ += kTicksPerSecond * dt * p * (1 + corr);
  if (renderClock_ > n - kMinLag) renderClock_ = n - kMinLag;
  if (renderClock_ < n - kMaxLag) renderClock_ = n - kMaxLag;
  return buffer_->Interpolate(renderClock_);
}

std::vector<state::CombatEvent> GameClient::GetCombatEvents() {
  std::scoped_lock lock(mu_);
  // The tick the clock has reached, cut toward zero; a negative clock (or one that is not a number) has
  // reached none.
  uint32_t upTo = 0;
  if (renderClock_ >= 4294967295.0) {
    upTo = UINT32_MAX;
  } else if (renderClock_ > 0) {
    upTo = static_cast<uint32_t>(renderClock_);
  }
  auto events = buffer_->GetEvents(lastEventTick_, upTo);
  lastEventTick_ = upTo;
  return events;
}

void GameClient::ReadWorld(const std::function<void(const world::World*)>& fn) const {
  std::shared_lock lock(mirrorMu_);
  fn(mirror_.get());
}

std::chrono::steady_clock::duration GameClient::SinceLastView() const {
  std::shared_lock lock(mirrorMu_);
  if (lastViewAt_ == std::chrono::steady_clock::time_point{}) return {};
  return std::chrono::steady_clock::now() - lastViewAt_;
}

void GameClient::Reset() {
  std::shared_ptr<JitterBuffer> old;
  std::shared_ptr<PeerConnection> oldPC;
  {
    std::scoped_lock lock(mu_);
    oldPC = std::exchange(PC, nullptr);
    Reliable = nullptr;
    State = nullptr;
    ++gen_;
    lastSeq_ = 0;
    old = std::exchange(buffer_, NewJitterBuffer(4));
    renderClock_ = 0;
    lastEventTick_ = 0;
  }
  // Closing may wait on the link's own threads, which call into this client: never under mu_.
  if (oldPC) oldPC->Close();
  std::unique_ptr<world::World> oldMirror;  // freed after the lock is released
  {
    std::unique_lock lock(mirrorMu_);
    oldMirror = std::exchange(mirror_, nullptr);
    lastViewTick_ = 0;
    lastViewAt_ = {};
  }
}

void GameClient::Close() {
  cancel_();
  std::shared_ptr<PeerConnection> pc;
  {
    std::scoped_lock lock(mu_);
    pc = PC;
  }
  if (pc) pc->Close();
}

// ---- the mirror ----

void GameClient::StartMirror(const MatchStart& start) {
  std::unique_lock lock(mirrorMu_);
  if (!mirror_) mirror_ = start.NewWorld();
  slot_ = start.Slot;
}

void GameClient::handleView(std::span<const uint8_t> packet) {
  auto decoded = DecodeView(packet);
  if (!decoded.ok()) return;
  const View& v = **decoded;
  state::StatePayload payload;
  {
    std::unique_lock lock(mirrorMu_);
    if (!mirror_ || v.Tick <= lastViewTick_ || v.PlayerID != slot_) return;
    lastViewTick_ = v.Tick;
    lastViewAt_ = std::chrono::steady_clock::now();
    ApplyView(*mirror_, v);
    payload.TickNum = v.Tick;
    payload.CombatEvents = v.CombatEvents;
    payload.UnitDeltas.reserve(v.Units.size());
    for (const unit::Unit* u : v.Units) {
      payload.UnitDeltas.push_back(state::UnitDelta{static_cast<uint16_t>(u->ID), state::DirtyNew,
                                                    static_cast<uint16_t>(u->Type), u->X, u->Y, u->HP});
    }
  }
  std::scoped_lock lock(mu_);
  buffer_->InsertFull(payload);
  syncRenderClockLocked(payload.TickNum);
}

}  // namespace corv::network

