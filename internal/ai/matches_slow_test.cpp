// Whole matches between bots, headless: every bot ticks before each world step, in player order,
// as the game server's per-tick hook runs them. They prove that the bots play, that a match
// repeats exactly, and that they hold up in a four-player game.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/world/types.h"

namespace corv::ai {
namespace {

struct Match {
  std::unique_ptr<world::World> w;
  std::vector<Bot> bots;
  std::vector<int> peakArmy;

  Match(const std::string& map, int64_t seed, std::vector<unit::Race> races, std::vector<Difficulty> levels) {
    const mapgen::Map m = mapgen::Build(map, seed);
    w = mapgen::NewMatch(m, seed, races);
    for (size_t p = 0; p < levels.size(); p++) bots.push_back(NewBotAt(static_cast<int>(p), *w, levels[p]));
    peakArmy.assign(levels.size(), 0);
  }

  void step() {
    for (Bot& b : bots) b.Tick();
    w->Tick(world::kStepSeconds);
  }

  // Runs until a winner or the tick; checks resources and supply as it goes.
  void run(uint32_t until) {
    while (w->WinnerID < 0 && w->TickNum < until) {
      step();
      if (w->TickNum % 100 != 0) continue;
      for (const auto& [p, r] : w->Players) {
        ASSERT_GE(r.Energy, 0) << "player " << p;
        ASSERT_GE(r.Biomass, 0) << "player " << p;
        ASSERT_GE(r.CurrentSupply, 0) << "player " << p;
        ASSERT_LE(r.CurrentSupply, resource::SupplyCap) << "player " << p;
      }
      for (size_t p = 0; p < bots.size(); p++) {
        peakArmy[p] = std::max(peakArmy[p], armyValue(static_cast<int>(p)));
      }
    }
  }

  int armyValue(int p) const {
    int v = 0;
    for (const auto& [id, u] : w->Units) {
      if (u.Alive && u.OwnerID == p && u.MaxCargo == 0 && u.Attack > 0) v += unitValue(u.Type);
    }
    return v;
  }
  int structures(int p) const {
    int n = 0;
    for (const auto& [id, b] : w->Buildings) n += b.Alive && b.OwnerID == p;
    return n;
  }

  void summary(const std::string& name) const {
    std::printf("%s: winner %d at tick %u\n", name.c_str(), w->WinnerID, w->TickNum);
    for (size_t p = 0; p < bots.size(); p++) {
      const auto [st, has] = w->StatsFor(static_cast<int>(p));
      int research = 0;
      if (const auto lv = w->Upgrades.find(static_cast<int>(p)); lv != w->Upgrades.end()) {
        for (const auto& [k, s] : lv->second) research += s.Level;
      }
      std::printf("  player %zu (%s, %s): trained %d, built %d, structures %d, peak army %d, army %d, "
                  "research levels %d\n",
                  p, std::string(unit::String(bots[p].Race)).c_str(), std::string(String(bots[p].Difficulty)).c_str(),
                  has ? st.UnitsTrained : 0, has ? st.StructuresBuilt : 0, structures(static_cast<int>(p)),
                  peakArmy[p], armyValue(static_cast<int>(p)), research);
    }
  }
};

TEST(Matches, TwoMediumBotsRepeatExactly) {
  std::vector<std::string> first;
  for (int run = 0; run < 2; run++) {
    Match m("Capillary Crossing", 4242, {unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv},
            {DifficultyMedium, DifficultyMedium});
    std::vector<std::string> snaps;
    for (uint32_t t = 1000; t <= 12000; t += 1000) {
      m.run(t);
      auto j = world::ToJSON(*m.w);
      ASSERT_TRUE(j.ok());
      snaps.push_back(*j);
    }
    if (run == 0) {
      first = std::move(snaps);
      m.summary("determinism");
    } else {
      ASSERT_EQ(snaps.size(), first.size());
      for (size_t i = 0; i < snaps.size(); i++) EXPECT_TRUE(snaps[i] == first[i]) << "differs at tick " << (i + 1) * 1000;
    }
  }
}

TEST(Matches, HardBeatsEasy) {
  struct Case {
    std::string map;
    unit::Race hard, easy;
  };
  for (const Case& c : {Case{"Capillary Crossing", unit::Race::Rivuziva, unit::Race::RirudiViruzezo},
                        Case{"Marrow Ridge", unit::Race::Vavuzoviv, unit::Race::Rivuziva}}) {
    SCOPED_TRACE(c.map);
    Match m(c.map, 99, {c.hard, c.easy}, {DifficultyHard, DifficultyEasy});
    m.run(36000);
    m.summary("hard against easy on " + c.map);
    if (m.w->WinnerID >= 0) {
      EXPECT_EQ(m.w->WinnerID, 0);
    } else {
      EXPECT_GT(m.structures(0), m.structures(1));
      EXPECT_GT(m.armyValue(0), m.armyValue(1));
    }
  }
}

// Ten minutes of game time keep the whole test run inside the build machine's budget; the four
// armies have met and traded by then.
TEST(Matches, FourHardBotsOnAorticRing) {
  Match m("Aortic Ring", 7, {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv,
                              unit::Race::RirudiViruzezo},
          {DifficultyHard, DifficultyHard, DifficultyHard, DifficultyHard});
  m.run(12000);
  m.summary("four hard bots");
  EXPECT_GT(m.w->TickNum, 0u);
}

}  // namespace
}  // namespace corv::ai
