// Encoding and decoding one player's view of a busy battle: 300 visible units and 60 buildings.
#include "bench/baseline.h"

#include <cstdio>
#include <cstdlib>

#include "internal/network/client.h"
#include "internal/network/view.h"
#include "internal/network/viewcodec.h"

namespace {

using namespace corv;

// A mid-game view of player 0: 150 own units in six squads, 150 enemy units in sight, 30
// buildings each, 24 nodes, the viewer's orders, queues and research, and a fight in progress.
struct BusyView {
  // The vectors own everything the view refers to. v holds raw pointers into them, so a copied
  // BusyView would still point into the one it was copied from; each benchmark builds its own and
  // keeps it in place.
  std::vector<unit::Unit> units;
  std::vector<building::Building> buildings;
  std::vector<resource::Node> nodes;
  std::vector<production::Producer> producers;
  std::vector<world::ResearchJob> research;
  std::vector<command::Command> queue;
  upgrade::Levels levels;
  network::View v;

  BusyView() {
    const unit::UnitType own[] = {unit::UnitType::Mite,        unit::UnitType::Spiderling,
                                  unit::UnitType::Spinnerette, unit::UnitType::Fangboi,
                                  unit::UnitType::Widow,       unit::UnitType::BroodMother};
    const unit::UnitType foe[] = {unit::UnitType::Wrenchling, unit::UnitType::Clanker,
                                  unit::UnitType::Buzzer,     unit::UnitType::Zapper,
                                  unit::UnitType::Bugbot,     unit::UnitType::Mainframe};
    uint64_t id = 100;
    for (int i = 0; i < 300; i++) {
      const int owner = i < 150 ? 0 : 1;
      // Types change every 25 units, which is also one row of the grid: unit 60 gets own[2], a
      // Spinnerette, and unit 150 starts the enemy side at foe[0], since 150 / 25 = 6 wraps to 0.
      const unit::UnitType t = owner == 0 ? own[(i / 25) % 6] : foe[(i / 25) % 6];
      unit::Unit u = unit::New(id, t, owner, 800 + (i % 25) * 19.37 + owner * 900, 600 + (i / 25) * 41.13);
      u.Alive = true;
      u.HP = u.MaxHP - (i % 7) * 3;
      u.XP = i % 5;
      u.SinceHit = (i % 9) * 0.35;
      u.StillFor = (i % 4) * 0.5;
      if (i % 11 == 0) u.Speed = u.BaseSpeed * 0.7;  // slowed: a profile of its own
      units.push_back(u);
      // IDs rise by 1, 2 and 3 in turn (100, 101, 103, 106, 107), so they stay ordered and unique
      // but leave uneven gaps. After 300 units the next free ID is 700, which the first building
      // takes.
      id += 1 + i % 3;
    }
    // Pointers are taken only once the vector is complete, because a push_back that grows it would
    // move the units and leave earlier pointers dangling. Buildings and nodes follow the same
    // order.
    for (const auto& u : units) v.Units.push_back(&u);

    for (int i = 0; i < 60; i++) {
      const int owner = i < 30 ? 0 : 1;
      // Player 0 gets building types 0 to 7 and player 1 types 16 to 23, so building 35 is of type
      // 16 + 35 % 8 = 19.
      const auto t = static_cast<building::BuildingType>(owner == 0 ? i % 8 : 16 + i % 8);
      building::Building b =
          building::New(id++, t, owner, 200 + (i % 10) * 160 + owner * 2400, 200 + (i / 10) * 160);
      b.Alive = true;
      b.BuiltPercent = i % 6 == 0 ? 0.4 : 1;
      b.HP = b.MaxHP - i;
      b.RallySet = i % 3 == 0;
      b.RallyX = 1000 + i;
      b.RallyY = 900;
      buildings.push_back(b);
    }
    for (const auto& b : buildings) v.Buildings.push_back(&b);

    for (int i = 0; i < 24; i++) {
      nodes.push_back(
          {id++, static_cast<resource::ResourceType>(i % 2), 300.0 + i * 200, 400, 1500 - i * 37, 0});
    }
    for (const auto& n : nodes) v.Nodes.push_back(&n);

    v.Tick = 18000;
    v.PlayerID = 0;
    v.Players = {0, 1};
    v.Resources = resource::PlayerResources{1840, 920, 142, 160};
    for (int i = 0; i < 150; i++) {
      command::Command c;
      c.Type = i % 3 == 0 ? command::CommandType::AttackMove : command::CommandType::Move;
      // Six target points, 32 apart, from 2000 to 2160. As attack-moves fall on every third unit,
      // they only use the points 2000 and 2096.
      c.TargetX = 2000 + (i % 6) * 32;
      c.TargetY = 900;
      c.OriginX = units[i].X;
      c.OriginY = units[i].Y;
      v.Commands[units[i].ID] = c;
    }
    command::Command q;
    q.Type = command::CommandType::Patrol;
    q.TargetX = 1500;
    q.TargetY = 700;
    queue = {q, q};
    // Ten units, indexes 0 to 63 in steps of 7, share the one two-entry queue by pointer, so a
    // change to it would show up for all of them.
    for (int i = 0; i < 10; i++) v.Queued[units[i * 7].ID] = &queue;
    // The loops below store the address of back() right after each push. Reserving the final
    // sizes, 8 and 4, keeps those addresses valid; raise these numbers together with the loop
    // counts.
    producers.reserve(8);
    research.reserve(4);
    for (int i = 0; i < 8; i++) {
      // Building indexes 0, 3, up to 21 all lie below 30, so every producer belongs to player 0.
      // The research jobs use 1, 6, 11 and 16, also on that side.
      producers.push_back(production::NewProducer(buildings[i * 3].ID));
      producers.back().Queue = {{own[i % 6], 20, 7.5}, {own[(i + 1) % 6], 20, 0}};
      v.Producers[buildings[i * 3].ID] = &producers.back();
    }
    for (int i = 0; i < 4; i++) {
      research.push_back({static_cast<upgrade::UpgradeType>(i), 0, 12.25, 60});
      v.Research[buildings[i * 5 + 1].ID] = &research.back();
    }
    levels[upgrade::UpgradeType::BarbedSilk] = {1, 0};
    v.Upgrades = &levels;
    // The effects map has to exist before the loop below dereferences it.
    v.Effects.emplace();
    // The step of 11 picks the same units whose speed was lowered above: indexes 0 to 297, 28 in
    // all, from both armies.
    for (int i = 0; i < 300; i += 11)
      (*v.Effects)[units[i].ID] = {ability::Effect{ability::AbilityType::Slow, 2.5, 0.3}};
    for (int i = 0; i < 150; i += 5) v.Cooldowns[units[i].ID] = 3.75;
    for (int i = 0; i < 40; i++) {
      // Each event pairs one of player 0's units with an enemy: i = 39 gives units 117 and 267, so
      // the first index stays below 150 and the second below 300.
      v.CombatEvents.push_back(state::MakeCombatEvent(units[i * 3].ID, units[150 + i * 3].ID));
    }
  }
};

// Reports the view's size before and after packing. Callers run it after their timed loop, so this
// extra encoding doesn't count towards the result. A failed EncodeView shows as 0 packed bytes.
void countSizes(benchmark::State& state, const network::View& v) {
  network::viewWriter w;
  // This leading byte is part of the plain_bytes count.
  w.byte1(0);
  network::encodeView(w, v);
  auto packet = network::EncodeView(v);
  state.counters["plain_bytes"] = static_cast<double>(w.buf.size());
  state.counters["packed_bytes"] = packet.ok() ? static_cast<double>(packet->size()) : 0;
}

void BM_EncodeView300(benchmark::State& state) {
  BusyView b;
  for (auto _ : state) {
    auto p = network::EncodeView(b.v);
    benchmark::DoNotOptimize(p);
  }
  countSizes(state, b.v);
}
CORV_BENCHMARK(BM_EncodeView300, scalar_ops);

void BM_DecodeView300(benchmark::State& state) {
  BusyView b;
  // Encoded once before the loop, so only decoding is timed. The size counters at the end encode
  // the view again.
  auto packet = network::EncodeView(b.v);
  if (!packet.ok()) {
    state.SkipWithError("encode failed");
    return;
  }
  for (auto _ : state) {
    auto v = network::DecodeView(*packet);
    if (!v.ok()) {
      state.SkipWithError(v.error().what());
      // SkipWithError doesn't leave a range-for loop by itself, so the break is needed.
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  countSizes(state, b.v);
}
CORV_BENCHMARK(BM_DecodeView300, scalar_ops);

}  // namespace

// One view as the client takes it from the "state" channel: decoded, applied to the mirror and its units
// put into the jitter buffer. Packets carry rising ticks, so each is accepted; the mirror starts afresh
// (untimed) when they run out.
void BM_HandleView300(benchmark::State& state) {
  BusyView b;
  std::vector<std::vector<uint8_t>> packets;
  for (uint32_t t = 1; t <= 64; ++t) {
    // Only the tick differs between the 64 packets; units, orders and events are the same in each.
    b.v.Tick = t;
    auto p = corv::network::EncodeView(b.v);
    if (!p.ok()) {
      state.SkipWithError("encode failed");
      return;
    }
    packets.push_back(std::move(*p));
  }
  corv::network::MatchStart start;
  start.Map = "Capillary Crossing";
  start.Seed = 1;
  start.Races = {corv::unit::Race::Rivuziva, corv::unit::Race::Vavuzoviv};
  start.Slot = 0;
  corv::network::GameClient client;
  // Starting at the end makes the first iteration take the restart branch, so the mirror is set up
  // before any packet is handled.
  size_t next = packets.size();
  for (auto _ : state) {
    if (next == packets.size()) {
      state.PauseTiming();
      // After packet 64 the next one carries tick 1 again, which would no longer be a rising tick
      // for the old mirror. Reset and StartMirror therefore come before next goes back to 0.
      client.Reset();
      client.StartMirror(start);
      next = 0;
      state.ResumeTiming();
    }
    client.handleView(packets[next++]);
  }
}
CORV_BENCHMARK(BM_HandleView300, scalar_ops)->Unit(benchmark::kMicrosecond);
