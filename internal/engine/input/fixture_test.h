// A match for the input tests, without a window: a real world stepped by the in-process server, the
// local player in slot 0, an engine window that only keeps its viewport (1920×1080 logical screen),
// a bus of its own, a recording sender, a fake HUD and a clock that moves only when told to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/scene/scene.h"
#include "grevel/task/ticker.h"
#include "grevel/window.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/input/handler.h"
#include "internal/network/fake_time_test.h"
#include "internal/network/server.h"

namespace corv::input::testing {

// One order as the handler sent it.
struct Sent {
  int player = 0;
  uint8_t type = 0;
  std::vector<uint16_t> ids;
  double x = 0, y = 0;
  uint16_t target = 0;
};

// Keeps every order and, when given a server, hands it on like the in-process sender.
class RecordingSender : public CommandSender {
 public:
  explicit RecordingSender(std::shared_ptr<network::GameServer> forward = nullptr)
      : forward_(std::move(forward)) {}
  void SendCommand(int playerID, uint8_t msgType, std::vector<uint16_t> ids, double x, double y,
                   uint16_t targetID) override {
    {
      std::scoped_lock lock(mu_);
      sent_.push_back(Sent{playerID, msgType, ids, x, y, targetID});
    }
    if (forward_) forward_->InProcessCommand(playerID, msgType, ids, x, y, targetID);
  }
  std::vector<Sent> Take() {
    std::scoped_lock lock(mu_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::shared_ptr<network::GameServer> forward_;
};

// A HUD with a minimap square, an idle button, a consuming strip, a control-group strip and
// portrait tiles, each switchable.
class FakeHUD : public HUDHit, public selectionHit, public groupHit {
 public:
  // The minimap: a 200×150 square at (0, 900) standing for the whole 4000×3000 world.
  bool MinimapWorldAt(double x, double y, double& wx, double& wy) override {
    if (x < 0 || y < 900 || x >= 200 || y >= 1050) return false;
    wx = x * 20;
    wy = (y - 900) * 20;
    return true;
  }
  bool ConsumesClick(double x, double y) override { return y >= 1050 || (x >= 1800 && y < 40); }
  bool IdleWorkersAt(double x, double y) override { return x >= 0 && x < 40 && y >= 850 && y < 890; }
  bool SelectionUnitAt(double x, double y, uint64_t& id) override {
    for (const auto& [rx, ry, uid] : portraits)
      if (x >= rx && x < rx + 40 && y >= ry && y < ry + 40) {
        id = uid;
        return true;
      }
    return false;
  }
  bool ControlGroupAt(double x, double y, int& g) override {
    if (y < 800 || y >= 830 || x < 600 || x >= 900) return false;
    g = static_cast<int>((x - 600) / 30);
    return true;
  }
  std::vector<std::tuple<double, double, uint64_t>> portraits;
};

class MatchFixture : public ::testing::Test {
 public:
  void SetUp() override {
    bus = grevel::event::NewBus(&callers);
    win.ScreenWidth = 1920;
    win.ScreenHeight = 1080;
    win.eventHandler = bus.get();
    ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->State = &win.State;
    ctx->CallerMap = &callers;
    server = network::NewGameServer(serverTime);
    server->World = world::NewSized(4000, 3000);
    w = server->World.get();
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
    me = player::New(0);
    sender = std::make_shared<RecordingSender>(forwardToServer ? server : nullptr);
    h = NewHandler(ctx, me, sender, clock);
    auto srv = server;
    h->SetWorldGuard([srv](const std::function<void(const world::World&)>& fn) { srv->ReadWorld(fn); });
  }
  void TearDown() override {
    h.reset();
    bus->WaitIdle();
  }

  // A unit of type t for owner with its centre at (cx, cy).
  uint64_t unitAt(unit::UnitType t, int owner, double cx, double cy) {
    const auto s = unit::StatsFor(t);
    return w->SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0)->ID;
  }
  uint64_t structureAt(building::BuildingType t, int owner, double x, double y, bool complete = true) {
    auto* b = w->SpawnBuilding(t, owner, x, y);
    if (complete) w->CompleteBuilding(b);
    return b->ID;
  }
  template <typename Fn>
  decltype(auto) locked(Fn&& fn) {
    return h->WithLock(std::forward<Fn>(fn));
  }
  void view(int64_t x, int64_t y) { win.SetViewport({x, y}); }
  void key(uint32_t code, bool down) {
    if (down)
      win.State.SetDown(code);
    else
      win.State.SetUp(code);
  }
  std::vector<uint64_t> selected() const { return me->SelectedIDs(); }

  bool forwardToServer = false;
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + std::chrono::hours(1)};
  grevel::task::ManualTime serverTime;
  grevel::event::CallerMap callers;
  std::unique_ptr<grevel::event::Bus> bus;
  grevel::Window win;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<network::GameServer> server;
  world::World* w = nullptr;
  std::shared_ptr<player::Player> me;
  std::shared_ptr<RecordingSender> sender;
  std::shared_ptr<Handler> h;
};

// A stepping server: its loop runs on a clock the test moves deadline by deadline.
class SteppedMatch : public MatchFixture {
 public:
  void SetUp() override {
    MatchFixture::SetUp();
    server = network::NewGameServer(stepTime);
    server->World = world::NewSized(4000, 3000);
    w = server->World.get();
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
    h = NewHandler(ctx, me, sender, clock);
    auto srv = server;
    h->SetWorldGuard([srv](const std::function<void(const world::World&)>& fn) { srv->ReadWorld(fn); });
  }
  void TearDown() override {
    server->Stop();
    MatchFixture::TearDown();
  }
  void step() {
    if (!started) {
      server->Start();
      started = true;
    }
    stepTime.Run(std::chrono::milliseconds(50));
  }
  network::TestTime stepTime;
  bool started = false;
};

inline constexpr uint32_t kShift = 225, kCtrl = 224;

}  // namespace corv::input::testing
