// The match input handler's world searches. Each runs under the game server's read lock, which
// every step of the simulation must wait for, and the busiest run several times a second.
#include "bench/baseline.h"

#include <memory>

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/scene/scene.h"
#include "grevel/window.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/input/handler.h"
#include "internal/network/server.h"

namespace {

using corv::unit::UnitType;

class Discard : public corv::input::CommandSender {
 public:
  void SendCommand(int, uint8_t, std::vector<uint16_t>, double, double, uint16_t) override {}
};

// A 4000 × 3000 match with 2,000 units of four owners packed around (2000, 1500), the local
// player owning a quarter of them, each in a control group.
struct Match {
  Match() {
    bus = grevel::event::NewBus(&callers);
    win.ScreenWidth = 1920;
    win.ScreenHeight = 1080;
    win.eventHandler = bus.get();
    ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->State = &win.State;
    server = corv::network::NewGameServer();
    server->World = corv::world::NewSized(4000, 3000);
    auto* w = server->World.get();
    for (int p = 0; p < 4; ++p) w->EnsurePlayer(p);
    std::vector<uint64_t> mine;
    for (int i = 0; i < 2000; ++i) {
      const auto t = static_cast<UnitType>((i * 7) % 30);
      auto* u = w->SpawnUnit(t, i % 4, 1500 + (i % 50) * 20.5, 1200 + (i / 50) * 15.25);
      if (u->OwnerID == 0) mine.push_back(u->ID);
    }
    me = corv::player::New(0);
    for (int g = 0; g < corv::player::NumGroups; ++g) me->AssignGroup(g, mine);
    h = corv::input::NewHandler(ctx, me, std::make_shared<Discard>());
    auto srv = server;
    h->SetWorldGuard([srv](const std::function<void(const corv::world::World&)>& fn) { srv->ReadWorld(fn); });
    win.SetViewport({1000, 900});
  }
  ~Match() {
    h.reset();
    bus->WaitIdle();
  }
  grevel::event::CallerMap callers;
  std::unique_ptr<grevel::event::Bus> bus;
  grevel::Window win;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<corv::network::GameServer> server;
  std::shared_ptr<corv::player::Player> me;
  std::shared_ptr<corv::input::Handler> h;
};

void BM_PickAt2000(benchmark::State& state) {
  Match m;
  int i = 0;
  for (auto _ : state) {
    const double x = 1900 + (i % 17) * 11.5, y = 1450 + (i % 13) * 9.25;
    m.h->WithLock([&] { benchmark::DoNotOptimize(m.h->pickAt(x, y)); });
    ++i;
  }
}

void BM_BoxSelect2000(benchmark::State& state) {
  Match m;
  for (auto _ : state) {
    m.h->WithLock([&] { m.h->boxSelect(false, 1500, 1200, 2500, 1800); });
  }
  state.counters["selected"] = m.me->SelectionCount();
}

void BM_PruneAfterDeaths2000(benchmark::State& state) {
  Match m;
  for (auto _ : state) {
    m.h->WithLock([&] { m.h->PruneAfterDeaths(); });
  }
}

// 200 selected own units of mixed types (workers and ability carriers among them): the card is
// built with both its world reads, as the frame loop does every frame.
void BM_RailActions200(benchmark::State& state) {
  Match m;
  m.me->Race = corv::unit::Race::Vavuzoviv;
  std::vector<uint64_t> sel;
  for (const auto& [id, u] : m.server->World->Units) {
    if (u.OwnerID == 0 && sel.size() < 200) sel.push_back(id);
  }
  m.me->Select(sel);
  size_t slots = 0;
  for (auto _ : state) {
    m.h->WithLock([&] { slots = m.h->RailActions().size(); });
  }
  state.counters["slots"] = static_cast<double>(slots);
}

// A right click on an enemy in the 2,000-unit match: the target search and the send.
void BM_RightClick200(benchmark::State& state) {
  Match m;
  std::vector<uint64_t> sel;
  for (const auto& [id, u] : m.server->World->Units) {
    if (u.OwnerID == 0 && sel.size() < 200) sel.push_back(id);
  }
  m.me->Select(sel);
  int i = 0;
  for (auto _ : state) {
    const double x = 1900 + (i % 17) * 11.5, y = 1450 + (i % 13) * 9.25;
    m.h->WithLock([&] {
      m.h->issueRightClick(false, x, y);
      m.h->TakeFeedback();
    });
    ++i;
  }
}

}  // namespace

CORV_BENCHMARK(BM_PickAt2000, scalar_ops)->Unit(benchmark::kMicrosecond);
CORV_BENCHMARK(BM_BoxSelect2000, scalar_ops)->Unit(benchmark::kMicrosecond);
CORV_BENCHMARK(BM_PruneAfterDeaths2000, scalar_ops)->Unit(benchmark::kMicrosecond);
CORV_BENCHMARK(BM_RailActions200, scalar_ops)->Unit(benchmark::kMicrosecond);
CORV_BENCHMARK(BM_RightClick200, scalar_ops)->Unit(benchmark::kMicrosecond);
