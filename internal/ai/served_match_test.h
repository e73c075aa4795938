// A match between bots played the way a real match plays it: the game server owns the world and
// steps it from its own loop, the bots tick in player order from the server's OnTick hook (under
// its lock, after the step's buffered orders, before the world's step), and an optional replay
// recorder snaps the world there too. The loop runs on a test clock that lets every deadline pass
// at once, so the match goes as fast as the machine allows and steps exactly as it would in real
// time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/world/types.h"
#include "internal/network/fake_time_test.h"
#include "internal/network/server.h"

namespace corv::ai {

class ServedMatch {
 public:
  // The map built from seed, one player per race (slot 0 first), bot p playing levels[p].
  ServedMatch(const std::string& map, int64_t seed, const std::vector<unit::Race>& races,
              const std::vector<Difficulty>& levels) {
    server_->World = mapgen::NewMatch(mapgen::Build(map, seed), seed, races);
    world::World& w = *server_->World;
    for (size_t p = 0; p < levels.size(); p++)
      bots_.Bots().push_back(NewBotAt(static_cast<int>(p), w, levels[p]));
    peakArmy_.assign(levels.size(), 0);
    server_->OnTick = [this] {
      bots_.Tick();  // in player order, as the match's hook runs them
      if (recorder_) recorder_->Snap(*server_->World);
    };
    server_->AfterTick = [this](world::World& wr) { afterStep(wr); };
    loop_ = std::thread([s = server_] { s->RunGameLoop(); });
    time_.Settle();
  }
  ~ServedMatch() {
    server_->Stop();
    if (loop_.joinable()) loop_.join();
    if (recorder_) (void)recorder_->Close();
  }
  ServedMatch(const ServedMatch&) = delete;
  ServedMatch& operator=(const ServedMatch&) = delete;

  // Records a replay into path, a frame every `every` steps, from the next step on.
  base::Result<void> record(const std::string& path, std::string_view label, uint32_t every) {
    auto r = replay::NewRecorder(path, label, every);
    if (!r.ok()) return r.error();
    recorder_ = std::move(*r);
    return {};
  }
  base::Result<void> closeReplay() { return recorder_ ? recorder_->Close() : base::Result<void>{}; }

  // The world JSON is kept after every step whose number is a multiple of every (0: never).
  void snapshotEvery(uint32_t every) { snapEvery_ = every; }
  const std::vector<std::string>& snapshots() const { return snaps_; }

  // Lets the server's loop step until a player has won or the world reached tick `until`.
  void run(uint32_t until) {
    for (;;) {
      uint32_t tick = 0;
      bool over = false;
      server_->ReadWorld([&](const world::World& w) {
        tick = w.TickNum;
        over = w.WinnerID >= 0;
      });
      if (over || tick >= until) return;
      const uint32_t n = std::min<uint32_t>(until - tick, 100);
      time_.Run(n * std::chrono::milliseconds(50));
    }
  }

  network::GameServer& server() { return *server_; }
  // The world, for reading between runs (the loop is parked then).
  const world::World& world() const { return *server_->World; }
  const std::vector<Bot>& bots() const { return bots_.Bots(); }
  // What went wrong in a step: a negative stock, supply past its limits, a failed snapshot.
  const std::vector<std::string>& faults() const { return faults_; }
  // The tick a winner was first seen after, 0 while there is none.
  uint32_t wonAt() const { return wonAt_; }

  int armyValue(int p) const {
    int v = 0;
    for (const auto& [id, u] : world().Units) {
      if (u.Alive && u.OwnerID == p && u.MaxCargo == 0 && u.Attack > 0) v += unitValue(u.Type);
    }
    return v;
  }
  int structures(int p) const {
    int n = 0;
    for (const auto& [id, b] : world().Buildings) n += b.Alive && b.OwnerID == p;
    return n;
  }

  // Winner, tick, and per player: units trained, structures built and standing, peak and final
  // army value, research levels.
  void summary(const std::string& name) const {
    const world::World& w = world();
    std::printf("%s: winner %d at tick %u (world at tick %u)\n", name.c_str(), w.WinnerID, wonAt_, w.TickNum);
    const std::vector<Bot>& all = bots_.Bots();
    for (size_t p = 0; p < all.size(); p++) {
      const int id = static_cast<int>(p);
      const auto [st, has] = w.StatsFor(id);
      int research = 0;
      if (const auto lv = w.Upgrades.find(id); lv != w.Upgrades.end()) {
        for (const auto& [k, s] : lv->second) research += s.Level;
      }
      std::printf(
          "  player %zu (%s, %s): trained %d, built %d, structures %d, peak army %d, army %d, "
          "research levels %d\n",
          p, std::string(unit::String(all[p].Race)).c_str(), std::string(String(all[p].Difficulty)).c_str(),
          has ? st.UnitsTrained : 0, has ? st.StructuresBuilt : 0, structures(id), peakArmy_[p],
          armyValue(id), research);
    }
    std::fflush(stdout);
  }

 private:
  // Runs on the server's loop task, under its lock, right after each step.
  void afterStep(const world::World& w) {
    if (w.WinnerID >= 0 && wonAt_ == 0) wonAt_ = w.TickNum;
    for (const auto& [p, r] : w.Players) {
      if (r.Energy < 0 || r.Biomass < 0 || r.CurrentSupply < 0 || r.CurrentSupply > resource::SupplyCap) {
        faults_.push_back("tick " + std::to_string(w.TickNum) + ": player " + std::to_string(p) +
                          " has energy " + std::to_string(r.Energy) + ", biomass " +
                          std::to_string(r.Biomass) + ", supply " + std::to_string(r.CurrentSupply));
      }
    }
    if (w.TickNum % 100 == 0) {
      for (size_t p = 0; p < bots_.Bots().size(); p++) {
        peakArmy_[p] = std::max(peakArmy_[p], armyValue(static_cast<int>(p)));
      }
    }
    if (snapEvery_ != 0 && w.TickNum % snapEvery_ == 0) {
      auto j = world::ToJSON(w);
      if (j.ok()) {
        snaps_.push_back(std::move(*j));
      } else {
        faults_.push_back("tick " + std::to_string(w.TickNum) + ": " + j.error().Message());
      }
    }
  }

  network::TestTime time_;
  std::shared_ptr<network::GameServer> server_ = network::NewGameServer(time_);
  BotSet bots_;  // one per player, each of its own level
  std::unique_ptr<replay::Recorder> recorder_;
  std::thread loop_;
  std::vector<int> peakArmy_;
  std::vector<std::string> snaps_;
  std::vector<std::string> faults_;
  uint32_t snapEvery_ = 0;
  uint32_t wonAt_ = 0;
};

}  // namespace corv::ai
