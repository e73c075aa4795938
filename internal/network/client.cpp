#include "internal/network/client.h"

#include <algorithm>
#include <cmath>

#include "grevel/task/wait.h"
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
// The most orders held while the link is down.
constexpr size_t kMaxPending = 64;
// A "reliable" channel with more than this queued and not yet sent counts as refusing the send: the
// stack's queue has no bound of its own, and an order stuck behind a megabyte is better held.
constexpr uint64_t kMaxBuffered = 1 << 20;

}  // namespace

const base::Error& ErrOrderHeld() {
  static const base::Error e("game link down: order held until it reconnects");
  return e;
}

const base::Error& ErrCalledOff() {
  static const base::Error e("the match was called off");
  return e;
}

GameClient::GameClient() : GameClient(nullptr) {}

GameClient::GameClient(std::shared_ptr<WebRTC> api)
    : GameClient(grevel::task::WithCancel(grevel::task::Context::Background()), std::move(api)) {}

GameClient::GameClient(std::pair<grevel::task::Context, grevel::task::CancelFunc> ctx,
                       std::shared_ptr<WebRTC> api)
    : buffer_(NewJitterBuffer(4)),
      time_(&grevel::task::SystemTime()),
      api_(std::move(api)),
      ctx_(std::move(ctx.first)),
      cancel_(std::move(ctx.second)) {
  hooks_->client = this;
}

GameClient::~GameClient() {
  {
    // Waits for a stack callback that is inside the client right now; none gets in afterwards.
    std::unique_lock lock(hooks_->mu);
    hooks_->client = nullptr;
  }
  Close();
}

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
  std::shared_ptr<Peer> oldPC;
  {
    std::scoped_lock lock(mu_);
    oldPC = std::exchange(PC, nullptr);
    Reliable = nullptr;
    State = nullptr;
    ++gen_;
    lastSeq_ = 0;
    pending_.clear();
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
  std::shared_ptr<Peer> pc;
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

// ---- the game link ----

void GameClient::SetLinkTimeouts(LinkTimeouts t) {
  std::scoped_lock lock(mu_);
  timeouts_ = t;
}

void GameClient::SetTimeSource(const grevel::task::TimeSource* t) {
  std::scoped_lock lock(mu_);
  time_ = t ? t : &grevel::task::SystemTime();
}

grevel::task::TimePoint GameClient::now() const { return time_->Now(); }

int GameClient::PendingOrders() const {
  std::scoped_lock lock(mu_);
  return static_cast<int>(pending_.size());
}

bool GameClient::PeerHealthy() const {
  // The stack is asked outside mu_: its connection-state query waits for the connection's own thread,
  // which may be delivering a view that needs mu_.
  std::shared_ptr<Peer> pc;
  std::shared_ptr<Channel> reliable;
  {
    std::scoped_lock lock(mu_);
    pc = PC;
    reliable = Reliable;
  }
  if (!pc) return false;
  switch (pc->ConnectionState()) {
    case PeerState::Disconnected:
    case PeerState::Failed:
    case PeerState::Closed:
      return false;
    default:
      return reliable && reliable->Open();
  }
}

base::Result<void> GameClient::sendFrameLocked(uint8_t msgType, std::span<const uint16_t> ids, double x,
                                               double y, uint16_t targetID) {
  if (!Reliable || !Reliable->Open()) return base::Error("the reliable channel is not open");
  if (Reliable->BufferedAmount() > kMaxBuffered) return base::Error("the reliable channel is backed up");
  auto frame = SerializeCommand(lastSeq_ + 1, msgType, ids, x, y, targetID);
  if (!frame.ok()) return frame.error();
  ++lastSeq_;
  if (auto sent = Reliable->Send(*frame); !sent.ok()) {
    --lastSeq_;
    return sent.error();
  }
  return base::Ok();
}

base::Result<void> GameClient::SendCommand(uint8_t msgType, std::span<const uint16_t> ids, double x, double y,
                                           uint16_t targetID) {
  std::scoped_lock lock(mu_);
  if (pending_.empty() && sendFrameLocked(msgType, ids, x, y, targetID).ok()) return base::Ok();
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  pending_.push_back(
      pendingOrder{now(), msgType, std::vector<uint16_t>(ids.begin(), ids.end()), x, y, targetID});
  return ErrOrderHeld();
}

// Held orders no older than the hold limit go out in their order with fresh numbers; older ones are dropped,
// and one the channel refuses goes back to the end of the queue for the next link.
void GameClient::flushPendingLocked(grevel::task::TimePoint t) {
  std::vector<pendingOrder> orders;
  orders.swap(pending_);
  for (auto& o : orders) {
    if (t - o.at > timeouts_.HoldOrders) continue;
    if (!sendFrameLocked(o.msgType, o.unitIDs, o.x, o.y, o.targetID).ok()) pending_.push_back(std::move(o));
  }
}

void GameClient::handleReliableMessage(std::span<const uint8_t> msg) {
  if (msg.size() <= 6 || msg[4] != MsgPing) return;
  std::shared_ptr<Channel> reliable;
  {
    std::scoped_lock lock(mu_);
    reliable = Reliable;
  }
  if (!reliable || !reliable->Open()) return;
  auto pong = SerializeCommand(0, MsgPong, {}, 0, 0, 0);
  if (pong.ok()) (void)reliable->Send(*pong);
}

base::Result<void> GameClient::ConnectPeer(const grevel::task::Context& ctx,
                                           const std::vector<WebRTCServer>& servers,
                                           const SignalFunc& signal) {
  int gen = 0;
  LinkTimeouts t;
  {
    std::scoped_lock lock(mu_);
    gen = gen_;
    t = timeouts_;
  }
  auto made = (api_ ? api_ : DefaultWebRTC())->NewPeer(servers);
  if (!made.ok()) return base::Wrap(made.error(), "create peer connection");
  std::shared_ptr<Peer> pc = *made;
  auto fail = [&pc](const base::Error& e, std::string_view step) {
    pc->Close();
    return base::Wrap(e, step);
  };
  auto reliable = pc->CreateDataChannel("reliable", ChannelOptions{true, -1});
  if (!reliable.ok()) return fail(reliable.error(), "create reliable channel");
  auto state = pc->CreateDataChannel("state", ChannelOptions{false, 0});
  if (!state.ok()) return fail(state.error(), "create state channel");

  grevel::task::Signal opened;
  (*reliable)->OnOpen([opened] { opened.Close(); });
  auto hooks = hooks_;
  (*reliable)->OnMessage([hooks](std::span<const uint8_t> m) {
    std::shared_lock lock(hooks->mu);
    if (hooks->client) hooks->client->handleReliableMessage(m);
  });
  (*state)->OnMessage([hooks](std::span<const uint8_t> m) {
    std::shared_lock lock(hooks->mu);
    if (hooks->client) hooks->client->handleView(m);
  });

  auto offer = pc->CreateOffer();
  if (!offer.ok()) return fail(offer.error(), "create offer");
  grevel::task::Signal gathered = pc->GatheringComplete();
  if (auto ok = pc->SetLocalDescription("offer", *offer); !ok.ok()) return fail(ok.error(), "set local desc");
  // Gathering that takes longer than its limit goes on with the candidates found so far.
  grevel::task::WaitAny({ctx.Done(), gathered}, t.Gathering);
  if (auto err = ctx.Err(); !err.ok()) {
    pc->Close();
    return err.error();
  }
  auto answer = signal(ctx, pc->LocalDescription());
  if (!answer.ok()) return fail(answer.error(), "signal");
  if (auto ok = pc->SetRemoteDescription("answer", *answer); !ok.ok())
    return fail(ok.error(), "set remote desc");
  grevel::task::WaitAny({ctx.Done(), opened}, t.Open);
  if (auto err = ctx.Err(); !err.ok()) {
    pc->Close();
    return err.error();
  }
  if (!opened.IsClosed()) {
    pc->Close();
    return base::Error(
        "data channels did not open (is UDP to the server blocked? a TURN server may be needed)");
  }

  std::shared_ptr<Peer> previous;
  {
    std::scoped_lock lock(mu_);
    if (gen_ == gen) {
      previous = std::exchange(PC, pc);
      Reliable = *reliable;
      State = *state;
      lastSeq_ = 0;
      flushPendingLocked(now());
      pc = nullptr;
    }
  }
  if (pc) {
    // Reset came first: this link belongs to a match that no longer exists.
    pc->Close();
    return ErrCalledOff();
  }
  if (previous) previous->Close();
  return base::Ok();
}

}  // namespace corv::network
