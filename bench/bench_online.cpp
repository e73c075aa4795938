// The online screen's per-frame cost: the controller's State with a room open, and the rows, header and
// status line built from it, on the ladder page showing 15 of 100 entries.
#include "bench/baseline.h"

#include <chrono>
#include <memory>
#include <thread>

#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/panels.h"

namespace {

namespace online = corv::online;
namespace network = corv::network;

// A full room of two, seen by its host.
class roomSession final : public online::LobbySession {
 public:
  roomSession() {
    lobby_.Code = "AB3K9";
    lobby_.Host = true;
    lobby_.Slot = 0;
    lobby_.Status = "Waiting for the guest to be ready";
    for (int i = 0; i < 2; ++i) {
      network::Seat s;
      s.Slot = i;
      s.Race = i;
      s.Taken = true;
      s.Connected = true;
      s.Ready = i == 1;
      s.Name = i == 0 ? "Mira Vale" : "Tovek";
      s.Rating = 1500 + 20 * i;
      lobby_.Seats.push_back(s);
    }
    network::Profile p;
    p.Name = "Mira Vale";
    p.Tag = "4F2";
    p.Rating = 1520;
    p.League = "Gold";
    p.Rank = 31;
    p.Wins = 20;
    p.Losses = 11;
    lobby_.Profile = p;
  }
  network::Lobby Lobby() const override { return lobby_; }
  base::Result<void> SetRace(int) override { return base::Ok(); }
  base::Result<void> SetReady(bool) override { return base::Ok(); }
  base::Result<void> Start() override { return base::Ok(); }
  base::Result<void> StartVsBots(int) override { return base::Ok(); }
  void Leave() override {}
  void Close() override {}
  std::shared_ptr<network::Session> Net() const override { return nullptr; }

 private:
  network::Lobby lobby_;
};

class ladderAPI final : public online::API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&, int limit) override {
    online::Leaderboard l;
    for (int i = 0; i < limit; ++i) {
      l.Entries.push_back({i + 1, "Player " + std::to_string(i + 1), "T" + std::to_string(i), 2400 - 7 * i,
                           i < 10 ? "Diamond" : "Gold", 40 - i / 3, i / 2});
    }
    return l;
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    return base::Error("not asked");
  }
  base::Result<online::ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    return online::ServerStatus{212, 14, 37};
  }
};

void BM_OnlineFrameState(benchmark::State& state) {
  online::Dials dials;
  dials.Host = [](const grevel::task::Context&, const network::Dialer&, const std::string&, int) {
    return base::Result<std::shared_ptr<online::LobbySession>>(std::make_shared<roomSession>());
  };
  online::State initial;
  initial.Name = "Mira Vale";
  initial.Server = network::DefaultServerURL;
  auto c = online::NewController(initial, "key", network::Dialer{}, std::make_shared<ladderAPI>(), dials);
  c->Do(online::Button{"Host Game", online::ActHost, 0, false}, "");
  c->SetPage(online::PageLadder);
  c->RefreshStatus();
  for (int i = 0; i < 10000; ++i) {
    const online::State st = c->State();
    if (st.InSession && st.Ladder && st.Status) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const online::State ready = c->State();
  if (!ready.InSession || !ready.Ladder || !ready.Status) {
    state.SkipWithError("the room or the ladder never came");
    for (auto _ : state) {
    }
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    const online::State st = c->State();
    auto items = online::Panel(st);
    auto header = online::Header(st);
    auto status = online::StatusLine(st);
    rows = items.size();
    benchmark::DoNotOptimize(items.data());
    benchmark::DoNotOptimize(header.data());
    benchmark::DoNotOptimize(status.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  c->Close();
}
CORV_BENCHMARK(BM_OnlineFrameState, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
