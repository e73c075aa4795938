// Match set-up: the map in the world, node and entity IDs, and the starting bases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "internal/domain/mapgen/mapgen.h"

namespace corv::mapgen {
namespace {

using building::BuildingType;
using resource::ResourceType;
using unit::Race;
using unit::UnitType;

TEST(NewMatch, PutsTheMapIntoTheWorld) {
  const Map m = Build("Capillary Crossing", -123456789);
  const std::vector<Race> races = {Race::Rivuziva, Race::Vavuzoviv};
  auto w = NewMatch(m, -123456789, races);
  EXPECT_EQ(w->WorldW, 5760);
  EXPECT_EQ(w->WorldH, 4320);
  EXPECT_EQ(w->TerrainSeed, -123456789);
  EXPECT_EQ(*w->Blockers, m.Blockers);
  EXPECT_EQ(*w->Plateaus, m.Plateaus);
  EXPECT_EQ(*w->BaseSites, m.BaseSites);
  // Blockers and plateaus are stamped.
  for (const auto& b : m.Blockers) {
    if (b.X > 0 && b.Y > 0 && b.X < m.W && b.Y < m.H) {
      EXPECT_TRUE(w->Grid.IsStatic(static_cast<int>(b.X / 16), static_cast<int>(b.Y / 16)))
          << b.X << "," << b.Y;
    }
  }
  EXPECT_TRUE(w->HighGround(m.Starts[0][0], m.Starts[0][1]));
  EXPECT_FALSE(w->HighGround(m.W / 2.0, m.H / 2.0));

  // Nodes 1 to 54 in Deposits order, all new.
  ASSERT_EQ(w->Nodes.size(), 54u);
  for (size_t i = 0; i < m.Deposits.size(); ++i) {
    const resource::Node& n = w->Nodes.at(i + 1);
    EXPECT_EQ(n.ID, i + 1);
    EXPECT_EQ(n.Type, m.Deposits[i].Type);
    EXPECT_EQ(n.X, m.Deposits[i].X);
    EXPECT_EQ(n.Y, m.Deposits[i].Y);
    EXPECT_EQ(n.Amount, m.Deposits[i].Amount);
    EXPECT_EQ(n.DirtyMask, 0xFF);
  }
  // Slot 0's headquarters 55 and workers 56-60; slot 1's 61 and 62-66.
  ASSERT_EQ(w->NextID, 66u);
  for (int slot = 0; slot < 2; ++slot) {
    const uint64_t hq = 55 + 6 * slot;
    ASSERT_EQ(w->Buildings.count(hq), 1u);
    EXPECT_EQ(w->Buildings.at(hq).OwnerID, slot);
    EXPECT_EQ(w->Buildings.at(hq).Type, HQFor(races[slot]));
    for (uint64_t id = hq + 1; id <= hq + 5; ++id) {
      ASSERT_EQ(w->Units.count(id), 1u);
      EXPECT_EQ(w->Units.at(id).OwnerID, slot);
      EXPECT_EQ(w->Units.at(id).Type, WorkerFor(races[slot]));
    }
  }
}

// The nearest energy node with resources to (x, y), lower ID on a tie, worked out by brute force.
uint64_t NearestEnergyByHand(const world::World& w, double x, double y) {
  uint64_t best = 0;
  double bestD = INFINITY;
  for (auto it = w.Nodes.rbegin(); it != w.Nodes.rend();
       ++it) {  // descending: ties go to the later (lower) ID
    const auto& n = it->second;
    if (n.Type != ResourceType::Energy || n.Amount <= 0) continue;
    const double d = std::hypot(n.X - x, n.Y - y);
    if (d <= bestD) {
      best = n.ID;
      bestD = d;
    }
  }
  return best;
}

TEST(NewMatch, EverySeededPlayerGetsItsStartingBase) {
  struct Case {
    std::string map;
    std::vector<Race> races;
    size_t seeded;  // slots that get a base
  };
  const std::vector<Case> cases = {
      {"Septum", {Race::RirudiViruzezo, Race::Rivuziva}, 2},
      {"Ganglion", {Race::Vavuzoviv, Race::Vavuzoviv, Race::Rivuziva}, 2},  // a third race has no slot
      {"Aortic Ring", {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv, static_cast<Race>(7)}, 4},
      {"Four Chambers",
       {Race::RirudiViruzezo, Race::Vavuzoviv},
       2},  // two of four slots, diagonally opposite
      {"Lymph Delta", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const Map m = Build(c.map, 77);
    auto w = NewMatch(m, 77, c.races);
    EXPECT_EQ(w->Nodes.size(), m.Deposits.size());  // every side keeps its deposits
    EXPECT_EQ(w->Players.size(), c.seeded);
    EXPECT_EQ(w->Buildings.size(), c.seeded);
    EXPECT_EQ(w->Units.size(), 5 * c.seeded);
    uint64_t id = m.Deposits.size();
    for (size_t slot = 0; slot < c.seeded; ++slot) {
      SCOPED_TRACE(slot);
      const int p = static_cast<int>(slot);
      const auto& res = w->Players.at(p);
      EXPECT_EQ(res.Energy, 200);
      EXPECT_EQ(res.Biomass, 100);
      const UnitType worker = WorkerFor(c.races[slot]);
      EXPECT_EQ(res.CurrentSupply, 5 * unit::StatsFor(worker).Supply);

      const building::Building& hq = w->Buildings.at(++id);
      EXPECT_EQ(hq.OwnerID, p);
      EXPECT_EQ(hq.Type, HQFor(c.races[slot]));
      EXPECT_TRUE(hq.IsComplete());
      EXPECT_DOUBLE_EQ(hq.X + hq.Width * 0.5, m.Starts[slot][0]);
      EXPECT_DOUBLE_EQ(hq.Y + hq.Height * 0.5, m.Starts[slot][1]);
      EXPECT_EQ(res.MaxSupply, building::StatsFor(hq.Type).SupplyProvided);

      // Five workers 130 from the start point, 0.35 rad apart, the middle one pointing away from
      // the map centre; each gathering the nearest energy.
      const double out = std::atan2(m.Starts[slot][1] - m.H / 2.0, m.Starts[slot][0] - m.W / 2.0);
      for (int i = 0; i < 5; ++i) {
        const unit::Unit& u = w->Units.at(++id);
        EXPECT_EQ(u.OwnerID, p);
        EXPECT_EQ(u.Type, worker);
        const double theta = out + (i - 2) * 0.35;
        EXPECT_NEAR(u.X, m.Starts[slot][0] + 130 * std::cos(theta), 1e-9);
        EXPECT_NEAR(u.Y, m.Starts[slot][1] + 130 * std::sin(theta), 1e-9);
        const command::Command& cmd = w->Commands.at(u.ID);
        EXPECT_EQ(cmd.Type, command::CommandType::Gather);
        EXPECT_EQ(cmd.TargetID, NearestEnergyByHand(*w, u.X, u.Y));
        EXPECT_TRUE(w->QueuedCommands(u.ID).empty());
      }
    }
  }
}

TEST(NewMatch, StartingBasesStandOnOpenGround) {
  // On every map and slot, and for several seeds, no headquarters cell, worker and node is on a
  // blocker: a base walled in by its own map could never play.
  for (const Info& info : Catalogue()) {
    for (int64_t seed : {0, 1, 99, -4242}) {
      SCOPED_TRACE(info.Name + " seed " + std::to_string(seed));
      const Map m = Build(info.Name, seed);
      std::vector<Race> races(info.Players, Race::Vavuzoviv);
      auto w = NewMatch(m, seed, races);
      auto free = [&](double x, double y) {
        for (const auto& b : m.Blockers) {
          if (std::hypot(b.X - x, b.Y - y) < b.R) return false;
        }
        return true;
      };
      for (const auto& [id, b] : w->Buildings) {
        EXPECT_TRUE(free(b.X, b.Y) && free(b.X + b.Width, b.Y) && free(b.X, b.Y + b.Height) &&
                    free(b.X + b.Width, b.Y + b.Height))
            << "headquarters " << id;
      }
      for (const auto& [id, u] : w->Units) EXPECT_TRUE(free(u.X, u.Y)) << "worker " << id;
      for (const auto& [id, n] : w->Nodes) EXPECT_TRUE(free(n.X, n.Y)) << "node " << id;
    }
  }
}

TEST(SeedStart, SetsTheStockAndOnlyGathersWhatIsLeft) {
  auto w = world::NewSized(3000, 3000);
  w->EnsurePlayer(3) = resource::PlayerResources{5000, 7000, 0, 0};
  // No energy with anything left: the workers keep no order.
  w->SpawnNode(ResourceType::Energy, 1400, 1400, 0);
  w->SpawnNode(ResourceType::Biomass, 1450, 1450, 800);
  SeedStart(*w, 3, Race::Rivuziva, 1000, 1000);
  EXPECT_EQ(w->Players.at(3).Energy, 200);  // set, not added
  EXPECT_EQ(w->Players.at(3).Biomass, 100);
  EXPECT_EQ(w->Units.size(), 5u);
  for (const auto& [id, u] : w->Units) EXPECT_EQ(w->Commands.count(id), 0u) << id;
}

TEST(NearestEnergy, SkipsEmptyAndBiomassAndBreaksTiesLow) {
  auto w = world::NewSized(2000, 2000);
  EXPECT_EQ(nearestEnergy(*w, 500, 500), nullptr);
  w->SpawnNode(ResourceType::Biomass, 500, 500, 100);  // 1: the wrong kind
  w->SpawnNode(ResourceType::Energy, 510, 500, 0);     // 2: empty
  w->SpawnNode(ResourceType::Energy, 600, 500, 10);    // 3: 100 away
  w->SpawnNode(ResourceType::Energy, 400, 500, 10);    // 4: 100 away too
  w->SpawnNode(ResourceType::Energy, 500, 620, 10);    // 5: 120 away
  ASSERT_NE(nearestEnergy(*w, 500, 500), nullptr);
  EXPECT_EQ(nearestEnergy(*w, 500, 500)->ID, 3u);
  EXPECT_EQ(nearestEnergy(*w, 500, 600)->ID, 5u);
}

TEST(Factions, HeadquartersAndWorkers) {
  struct Case {
    int race;
    BuildingType hq;
    UnitType worker;
  };
  for (const Case& c :
       {Case{0, BuildingType::EggSac, UnitType::Mite}, Case{1, BuildingType::BoneMarrow, UnitType::Platelet},
        Case{2, BuildingType::Foundry, UnitType::Wrenchling},
        Case{7, BuildingType::Foundry, UnitType::Wrenchling},
        Case{-1, BuildingType::Foundry, UnitType::Wrenchling}}) {
    EXPECT_EQ(HQFor(static_cast<Race>(c.race)), c.hq) << c.race;
    EXPECT_EQ(WorkerFor(static_cast<Race>(c.race)), c.worker) << c.race;
  }
}

}  // namespace
}  // namespace corv::mapgen
