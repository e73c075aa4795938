// The match server's game host: one step of a two-player match in mid-game with its two views built,
// encoded and queued, and one command frame through the gate. The ladder: the leaderboard page over
// 10,000 ranked players, and one finished ranked match written. The lobby: a round trip while clients
// flood the ranked queue with new keys under one name, over a store made slow on purpose.
#include "bench/baseline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/ladder_http.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server.h"
#include "internal/matchserver/store.h"
#include "internal/network/session.h"
#include "internal/network/protocol.h"
#include "internal/network/server.h"
#include "internal/network/view.h"
#include "tests/loopback/loopback.h"

namespace {

using namespace corv;
using Clock = std::chrono::steady_clock;

// A two-player map from a fixed seed, each side's five workers gathering, plus 145 more units a side
// around its base: 300 units. Half of each army is sent to the middle, so the sides meet and fight.
std::unique_ptr<world::World> midGame() {
  network::MatchStart m;
  m.Map = "Capillary Crossing";
  m.Seed = 20261215;
  m.Races = {unit::Race::Rivuziva, unit::Race::Vavuzoviv};
  auto w = m.NewWorld();
  const unit::UnitType army[2][3] = {
      {unit::UnitType::Mite, unit::UnitType::Spiderling, unit::UnitType::Fangboi},
      {unit::UnitType::Wrenchling, unit::UnitType::Clanker, unit::UnitType::Zapper}};
  const auto& sites = *w->BaseSites;
  for (int p = 0; p < 2; ++p) {
    std::vector<uint16_t> ids;
    for (int i = 0; i < 145; ++i) {
      // A little way from the base towards the middle of the map.
      const double x = sites[p][0] + (w->WorldW / 2.0 - sites[p][0]) * 0.15 + ((i % 12) - 6) * 14.0;
      const double y = sites[p][1] + (w->WorldH / 2.0 - sites[p][1]) * 0.15 + ((i / 12) - 6) * 14.0;
      unit::Unit* u = w->SpawnUnit(army[p][i % 3], p, x, y);
      if (u && i % 2 == 0) ids.push_back(static_cast<uint16_t>(u->ID));
    }
    network::ClientCommand c;
    c.PlayerID = p;
    c.MsgType = network::MsgAttackMove;
    c.UnitIDs = ids;
    c.TargetX = w->WorldW / 2.0;
    c.TargetY = w->WorldH / 2.0;
    network::applyCommand(*w, c);
  }
  return w;
}

void percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// One host step as the server's loop makes it: the step, then each player's view built from its fog,
// encoded and queued for sending. A fresh match every 600 steps keeps the armies in mid-game.
void BM_HostStep2p(benchmark::State& state) {
  std::unique_ptr<world::World> w = midGame();
  std::map<int, network::NodeMemory> seen;
  std::deque<std::vector<uint8_t>> queued;
  std::vector<double> ms;
  int steps = 0;
  for (auto _ : state) {
    if (++steps % 600 == 0) {
      state.PauseTiming();
      w = midGame();
      seen.clear();
      state.ResumeTiming();
    }
    const Clock::time_point t0 = Clock::now();
    w->Tick(world::kStepSeconds);
    for (int slot = 0; slot < 2; ++slot) {
      auto packet = network::viewPacketFor(*w, slot, seen[slot]);
      if (packet.ok() && !packet->empty()) queued.push_back(std::move(*packet));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    while (queued.size() > 8) queued.pop_front();  // what the channels take off the queue
  }
  percentiles(state, ms);
}
CORV_BENCHMARK(BM_HostStep2p, scalar_ops, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Iterations(1200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One order frame of 12 units through the gate: the allowance, the decode, the type and number checks.
void BM_CommandGate(benchmark::State& state) {
  std::vector<uint16_t> ids(12);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint16_t>(100 + i);
  network::commandGate gate{4000, 4000};
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t s = 1; s <= 1024; ++s)
    frames.push_back(network::SerializeCommand(s, network::MsgMove, ids, 800, 900, 0).value());
  Clock::time_point now = Clock::now();
  size_t i = 0;
  uint32_t base = 0;
  for (auto _ : state) {
    // Time passes as fast as frames come, so the allowance never runs out.
    now += std::chrono::milliseconds(40);
    if (i == frames.size()) {
      // The next round of numbers: a new link numbers from 1 again.
      gate.resetSequence();
      i = 0;
      base += 1;
    }
    auto c = gate.admit(0, frames[i++], now);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(base);
}
CORV_BENCHMARK(BM_CommandGate, scalar_ops)->UseRealTime();

// A ladder database of 10,000 players past their placement matches, in a temporary folder, kept for
// the process's life.
struct ladderDB {
  std::filesystem::path dir;
  std::unique_ptr<matchserver::Store> store;
  std::vector<int64_t> ids;

  ladderDB() {
    char tmpl[] = "/tmp/corv-bench-ladder-XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string path = (dir / "ladder.db").string();
    { auto made = matchserver::Store::Open("sqlite:" + path); }  // the tables
    auto engine = matchserver::OpenSQLite(path);
    (void)(*engine)->Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO players (key_hash, name, tag, rating, wins, losses, draws, played) "
        "SELECT printf('k%d', i), printf('Player%d', i % 3000), printf('%04d', i / 3000), "
        "800 + (i * 7919) % 1400, 5 + i % 40, 5 + (i * 13) % 30, 0, 10 + i % 40 + (i * 13) % 30 FROM n");
    engine->reset();
    store = std::move(*matchserver::Store::Open("sqlite:" + path));
    for (int64_t i = 1; i <= 10000; ++i) ids.push_back(i);
  }
  ~ladderDB() {
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static ladderDB& Get() {
    static ladderDB db;
    return db;
  }
};

// GET /api/leaderboard?limit=100 as the listener hands it over: the query and the JSON page.
void BM_LeaderboardQuery(benchmark::State& state) {
  ladderDB& db = ladderDB::Get();
  const matchserver::StatusFunc status = [] { return network::ServerStatus{}; };
  size_t bytes = 0;
  for (auto _ : state) {
    matchserver::HTTPAnswer a =
        matchserver::ServeLadder(*db.store, status, "GET", "/api/leaderboard?limit=100");
    bytes = a.Body.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
CORV_BENCHMARK(BM_LeaderboardQuery, scalar_ops)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One finished ranked match: both ratings read and written, the match row and two history rows, one
// transaction (WAL, synchronous NORMAL).
void BM_RecordRankedMatch(benchmark::State& state) {
  ladderDB& db = ladderDB::Get();
  std::mt19937 rng(59);
  std::uniform_int_distribution<size_t> pick(0, db.ids.size() - 1);
  matchserver::RankedResult r;
  r.Map = "Capillary Crossing";
  r.Seconds = 900;
  r.At = "2026-12-15T06:00:00Z";
  for (auto _ : state) {
    r.Player[0] = db.ids[pick(rng)];
    do {
      r.Player[1] = db.ids[pick(rng)];
    } while (r.Player[1] == r.Player[0]);
    r.Winner = static_cast<int>(rng() & 1);
    auto d = db.store->Record(r);
    if (!d.ok()) state.SkipWithError(d.error().Message().c_str());
    benchmark::DoNotOptimize(d);
  }
}
CORV_BENCHMARK(BM_RecordRankedMatch, scalar_ops)->UseRealTime()->Unit(benchmark::kMicrosecond);

// An engine whose every query takes a little longer: a ladder database on a slow or busy disk.
class slowEngine : public matchserver::SQLEngine {
 public:
  slowEngine(std::unique_ptr<SQLEngine> inner, std::chrono::microseconds delay)
      : inner_(std::move(inner)), delay_(delay) {}
  base::Result<void> Exec(const std::string& sql) override { return inner_->Exec(sql); }
  base::Result<void> Prepare(const std::string& name, const std::string& sql) override {
    return inner_->Prepare(name, sql);
  }
  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    std::this_thread::sleep_for(delay_);
    return inner_->Query(name, params);
  }
  bool Postgres() const override { return inner_->Postgres(); }

 private:
  std::unique_ptr<SQLEngine> inner_;
  std::chrono::microseconds delay_;
};

// A bare lobby connection to 127.0.0.1.
struct lobbyConn {
  loopback::Client c;
  bool ok = false;
  explicit lobbyConn(uint16_t port) : c(port) { ok = c.Ok(); }
  bool Send(const std::string& text) { return c.Send(text); }
  bool Read() { return c.Read().has_value(); }
  // Hangs up without the closing handshake: a flooder does not wait for the server's goodbye.
  ~lobbyConn() { c.HangUp(); }
};

// The lobby's round trip (a message the hub answers at once) while four clients flood the ranked queue
// with new keys under one name, reconnecting as each connection spends its hellos, over a ladder whose
// every query takes 2 ms. With range(0) 1 a fifth client reads ladder pages meanwhile, which the lobby's
// I/O threads serve. Wall time; p50_ms and p99_ms are the round trips.
void BM_LobbyDuringLadderFlood(benchmark::State& state) {
  char tmpl[] = "/tmp/corv-bench-flood-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto engine = matchserver::OpenSQLite((dir / "ladder.db").string());
  if (!engine.ok()) return state.SkipWithError(engine.error().Message().c_str());
  auto opened = matchserver::Store::Open(
      std::make_unique<slowEngine>(std::move(*engine), std::chrono::milliseconds(2)));
  if (!opened.ok()) return state.SkipWithError(opened.error().Message().c_str());
  std::shared_ptr<matchserver::Store> store = std::move(*opened);
  matchserver::Config cfg;
  cfg.Ladder = store;
  cfg.MaxMatches = 0;  // nobody is paired: the flood only queues
  matchserver::ListenOptions o;
  o.Port = 0;
  o.MaxPerAddress = 0;  // every client here comes from 127.0.0.1
  // The server as the program builds it: ladder pages are answered on the reader's thread.
  auto server = matchserver::Server::Start(matchserver::ServerOptions{cfg, o});
  if (!server.ok()) return state.SkipWithError(server.error().Message().c_str());
  const uint16_t port = (*server)->Port();

  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int t = 0; t < 4; ++t) {
    load.emplace_back([&, t] {
      for (int n = 0; !stop;) {
        lobbyConn c(port);
        if (!c.ok) break;
        for (int h = 0; h < 9 && !stop; ++h, ++n) {
          network::LobbyMsg m;
          m.Op = "queue";
          m.Version = 4;
          m.Name = "Alice";
          m.Key = "flood-" + std::to_string(t) + "-" + std::to_string(n);
          if (!c.Send(network::EncodeLobbyMsg(m)) || !c.Read()) break;
        }
      }
    });
  }
  if (state.range(0) == 1) {
    load.emplace_back([&] {
      while (!stop) {
        (void)loopback::Get(port,
                            "/api/leaderboard?limit=100");  // a refused or failed request counts as load too
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the flood under way

  auto me = std::make_unique<lobbyConn>(port);
  if (!me->ok) state.SkipWithError("cannot reach the lobby");
  network::LobbyMsg ask;
  ask.Op = "ready";  // outside a room: answered with an error at once
  const std::string text = network::EncodeLobbyMsg(ask);
  std::vector<double> ms;
  for (auto _ : state) {
    if (!me->ok) break;
    const Clock::time_point t0 = Clock::now();
    if (!me->Send(text) || !me->Read()) {
      state.SkipWithError("the lobby went away");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto counts = store->Counts();
  state.counters["players"] = counts.ok() ? counts->first : -1;
  percentiles(state, ms);
  me.reset();
  stop = true;
  (*server)->Stop();
  for (auto& th : load) th.join();
  store->Close();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
CORV_BENCHMARK(BM_LobbyDuringLadderFlood, wake_round_trip, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Arg(0)
    ->Arg(1)
    ->Iterations(400)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
