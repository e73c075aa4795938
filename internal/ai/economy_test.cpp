#include <gtest/gtest.h>

#include "internal/ai/bot.h"
#include "internal/ai/testing.h"

namespace corv::ai {
namespace {

using building::BuildingType;
using command::CommandType;
using resource::ResourceType;
using unit::UnitType;

TEST(Economy, BiomassShare) {
  struct Case {
    int energy, biomass;
    double share;
  };
  for (const Case& c : {Case{500, 100, 0.4}, Case{800, 500, 0.2}, Case{500, 800, 0.05}, Case{300, 100, 0.2},
                        Case{301, 100, 0.4}, Case{0, 200, 0.2}, Case{0, 201, 0.05}}) {
    resource::PlayerResources r;
    r.Energy = c.energy;
    r.Biomass = c.biomass;
    EXPECT_EQ(biomassShare(r), c.share) << c.energy << "/" << c.biomass;
  }
}

// A Rirudi Viruzezo base for player 1: the headquarters centred on (1000, 1000), one energy node
// and one biomass node 200 from it, and `gatherers` workers gathering, `onBiomass` of them (the
// lowest IDs) on the biomass node.
struct HomeBase {
  Scene s;
  uint64_t energy = 0, biomass = 0;
  std::vector<uint64_t> workers;

  HomeBase(int gatherers, int onBiomass, int e, int b) {
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    energy = s.nodeAt(ResourceType::Energy, 1200, 1000).ID;
    biomass = s.nodeAt(ResourceType::Biomass, 1000, 1200).ID;
    for (int i = 0; i < gatherers; i++) {
      const uint64_t id = s.unitAt(UnitType::Platelet, 1, 1100, 1100).ID;
      s.order(id, CommandType::Gather, i < onBiomass ? biomass : energy);
      workers.push_back(id);
    }
    s.resources(1, e, b);
  }
  std::vector<uint64_t> on(uint64_t node) const {
    std::vector<uint64_t> out;
    for (const uint64_t id : workers) {
      if (s.orderOf(id)->TargetID == node) out.push_back(id);
    }
    return out;
  }
};

TEST(Economy, RebalanceMovesAtMostTwoHighestIDsFirst) {
  struct Case {
    int gatherers, onBiomass, energy, biomass;
    bool wantBiomass;
    int biomassAfter;
  };
  for (const Case& c : {
           Case{10, 0, 500, 100, true, 2},   // share 0.4: target 4, two move this pass
           Case{10, 3, 500, 100, true, 4},   // one short: one moves
           Case{10, 1, 500, 800, false, 1},  // 0.05 of 10 rounds up to 1: nothing moves
           Case{2, 1, 500, 800, false, 0},   // 0.05 of 2 is 0.1: the biomass gatherer moves
           Case{9, 1, 500, 800, false, 1},   // 0.45 gives 0 too, but the crowded energy node scores
                                             // worse than staying: the move stops there
           Case{10, 6, 300, 100, false, 4},  // share 0.2: target 2, two move back
       }) {
    SCOPED_TRACE(testing::Message() << c.gatherers << " " << c.onBiomass << " " << c.energy << "/"
                                    << c.biomass);
    HomeBase base(c.gatherers, c.onBiomass, c.energy, c.biomass);
    Bot b = base.s.bot(1);
    Bot::gathererCounts counts{{base.energy, c.gatherers - c.onBiomass}, {base.biomass, c.onBiomass}};
    EXPECT_EQ(b.rebalance(b.ownedWorkers(), counts, base.s.w->Players[1]), c.wantBiomass);
    const std::vector<uint64_t> bio = base.on(base.biomass);
    EXPECT_EQ(static_cast<int>(bio.size()), c.biomassAfter);
    EXPECT_EQ(counts[base.biomass], c.biomassAfter);
    EXPECT_EQ(counts[base.energy], c.gatherers - c.biomassAfter);
    if (c.biomassAfter > c.onBiomass) {
      // The movers are the highest-ID energy gatherers.
      for (int i = 0; i < c.biomassAfter - c.onBiomass; i++) {
        EXPECT_EQ(bio[bio.size() - 1 - i], base.workers[base.workers.size() - 1 - i]);
      }
    } else if (c.biomassAfter < c.onBiomass) {
      // The highest-ID biomass gatherers left; the lowest stay.
      for (int i = 0; i < c.biomassAfter; i++) EXPECT_EQ(bio[i], base.workers[i]);
    }
  }
}

TEST(Economy, LoadedGatherersAreNotCountedOrMoved) {
  HomeBase base(10, 0, 500, 100);
  for (const uint64_t id : base.workers) base.s.w->Units.at(id).CargoAmount = 5;
  Bot b = base.s.bot(1);
  b.manageEconomy();
  EXPECT_TRUE(base.on(base.biomass).empty());
}

// A headquarters centred on (1000, 1000) and a worker whose top-left corner is on that centre, so
// that every node's score is 1.25 times its distance from the centre, plus the terms under test.
struct Scoring {
  Scene s;
  unit::Unit* worker = nullptr;
  Scoring() {
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    worker = s.w->SpawnUnit(UnitType::Platelet, 1, 1000, 1000);
  }
};

TEST(Economy, BestNodeWeighsCrowdsByThrees) {
  struct Case {
    int onNear, onFar;
    bool nearWins;
  };
  for (const Case& c : {Case{0, 0, true}, Case{2, 0, true}, Case{3, 0, false}, Case{5, 0, false},
                        Case{6, 3, false}, Case{6, 5, false}, Case{6, 6, true}, Case{8, 6, true}}) {
    SCOPED_TRACE(testing::Message() << c.onNear << " " << c.onFar);
    Scoring sc;
    const uint64_t near = sc.s.nodeAt(ResourceType::Energy, 1000 + 180, 1000 + 240).ID;  // 300: 375
    const uint64_t far = sc.s.nodeAt(ResourceType::Energy, 1000 + 240, 1000 + 320).ID;   // 400: 500
    Bot b = sc.s.bot(1);
    const Bot::gathererCounts counts{{near, c.onNear}, {far, c.onFar}};
    const resource::Node* n = b.bestNode(*sc.worker, counts, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ID, c.nearWins ? near : far);
  }
}

TEST(Economy, BestNodeTieOnTheWrongTypeGoesToTheLowerID) {
  for (const bool biomassFirst : {true, false}) {
    Scoring sc;
    uint64_t bio = 0, energy = 0;
    // Biomass at 100 (125 + 400 for the wrong type) and energy at 420 (525): a tie.
    if (biomassFirst) bio = sc.s.nodeAt(ResourceType::Biomass, 1000 + 60, 1000 + 80).ID;
    energy = sc.s.nodeAt(ResourceType::Energy, 1000 + 252, 1000 + 336).ID;
    if (!biomassFirst) bio = sc.s.nodeAt(ResourceType::Biomass, 1000 + 60, 1000 + 80).ID;
    Bot b = sc.s.bot(1);
    const resource::Node* n = b.bestNode(*sc.worker, {}, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ID, biomassFirst ? bio : energy);
    EXPECT_EQ(b.bestNode(*sc.worker, {}, true)->ID, bio);
  }
}

TEST(Economy, BestNodeSkipsTappedFarAndEmptyNodes) {
  Scoring sc;
  const uint64_t tappedNode = sc.s.nodeAt(ResourceType::Biomass, 1000, 1200).ID;
  sc.s.siteAt(BuildingType::HemoglobinPump, 2, 1000, 1200 + 59);  // anyone's extractor, even unfinished
  sc.s.nodeAt(ResourceType::Energy, 1000, 1100, 0);               // empty
  sc.s.nodeAt(ResourceType::Energy, 1000 + 360, 1000 + 480);      // 600: still near enough
  const uint64_t kept = sc.s.w->NextID;
  sc.s.nodeAt(ResourceType::Energy, 1000, 1601);  // beyond 600
  Bot b = sc.s.bot(1);
  EXPECT_EQ(b.bestNode(*sc.worker, {}, true)->ID, kept);
  EXPECT_NE(b.bestNode(*sc.worker, {}, true)->ID, tappedNode);
}

TEST(Economy, ANodeNearerThan60ToAnyAliveExtractorIsTapped) {
  struct Case {
    double gap;  // from the node to the extractor's centre
    int owner;
    bool built, alive, tapped;
  };
  for (const Case& c : {Case{59.9, 2, false, true, true}, Case{60, 2, true, true, false},
                        Case{0, 1, true, true, true}, Case{0, 1, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.gap << " " << c.owner << " " << c.alive);
    Scoring sc;
    const resource::Node& near = sc.s.nodeAt(ResourceType::Biomass, 1000, 1200);
    const uint64_t far = sc.s.nodeAt(ResourceType::Energy, 1000, 1400).ID;
    building::Building& ex = c.built ? sc.s.builtAt(BuildingType::HemoglobinPump, c.owner, 1000, 1200 + c.gap)
                                     : sc.s.siteAt(BuildingType::HemoglobinPump, c.owner, 1000, 1200 + c.gap);
    ex.Alive = c.alive;
    Bot b = sc.s.bot(1);
    EXPECT_EQ(b.tapped(near), c.tapped);
    // The economy skips what tapped() reports, and keeps taking the same answer for the pass.
    EXPECT_EQ(b.bestNode(*sc.worker, {}, true)->ID, c.tapped ? far : near.ID);
    EXPECT_EQ(b.bestNode(*sc.worker, {}, true)->ID, c.tapped ? far : near.ID);
  }
}

TEST(Economy, IdleWorkersGoToTheBestNodeAndSpreadOut) {
  Scoring sc;
  const uint64_t near = sc.s.nodeAt(ResourceType::Energy, 1000 + 180, 1000 + 240).ID;  // 375
  const uint64_t far = sc.s.nodeAt(ResourceType::Energy, 1000 + 240, 1000 + 320).ID;   // 500
  std::vector<uint64_t> idle{sc.worker->ID};
  for (int i = 0; i < 4; i++) idle.push_back(sc.s.w->SpawnUnit(UnitType::Platelet, 1, 1000, 1000)->ID);
  const uint64_t busy = sc.s.w->SpawnUnit(UnitType::Platelet, 1, 1000, 1000)->ID;
  sc.s.order(busy, CommandType::Move);
  sc.s.resources(1, 300, 100);  // share 0.2 of no gatherers: nothing to rebalance
  Bot b = sc.s.bot(1);
  b.manageEconomy();
  // Three fit on the near node before the crowd costs 800 more; the fourth and fifth go far.
  std::vector<uint64_t> targets;
  for (const uint64_t id : idle) targets.push_back(sc.s.orderOf(id)->TargetID);
  EXPECT_EQ(targets, (std::vector<uint64_t>{near, near, near, far, far}));
  EXPECT_EQ(sc.s.orderOf(busy)->Type, CommandType::Move);
}

TEST(Economy, WithoutAHeadquartersIdleWorkersTakeTheNearestNode) {
  Scene s;
  s.nodeAt(ResourceType::Energy, 1500, 1000);
  const uint64_t nearest = s.nodeAt(ResourceType::Biomass, 1000, 1400).ID;
  s.nodeAt(ResourceType::Energy, 1000, 1390, 0);  // nearer but empty
  const uint64_t w = s.w->SpawnUnit(UnitType::Platelet, 1, 1000, 1000)->ID;
  s.resources(1, 0, 0);
  Bot b = s.bot(1);
  b.manageEconomy();
  ASSERT_NE(s.orderOf(w), nullptr);
  EXPECT_EQ(s.orderOf(w)->Type, CommandType::Gather);
  EXPECT_EQ(s.orderOf(w)->TargetID, nearest);
}

// Two complete Antibody Labs, the lower ID first; their cheapest upgrade is Rapid Response (100
// energy, 50 biomass), after Membrane Hardening (150, 100).
struct Labs {
  Scene s;
  uint64_t first = 0, second = 0;
  Labs(int energy, int biomass) {
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    first = s.builtAt(BuildingType::AntibodyLab, 1, 1300, 1000).ID;
    second = s.builtAt(BuildingType::AntibodyLab, 1, 1600, 1000).ID;
    s.resources(1, energy, biomass);
  }
};

TEST(Research, KeepsTwoHundredEnergyBack) {
  struct Case {
    int energy, biomass;
    bool starts;
    upgrade::UpgradeType which;
  };
  for (const Case& c : {Case{299, 50, false, {}}, Case{300, 49, false, {}},
                        Case{300, 50, true, upgrade::UpgradeType::RapidResponse},
                        Case{350, 100, true, upgrade::UpgradeType::MembraneHardening}}) {
    SCOPED_TRACE(testing::Message() << c.energy << "/" << c.biomass);
    Labs l(c.energy, c.biomass);
    Bot b = l.s.bot(1);
    b.manageResearch();
    ASSERT_EQ(l.s.w->Research.size(), c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(l.s.w->Research.begin()->first, l.first);
      EXPECT_EQ(l.s.w->Research.begin()->second.Type, c.which);
    }
  }
}

TEST(Research, OneUpgradeAPassLowerIDFirstAndNotOnEasy) {
  Labs l(5000, 5000);
  Bot b = l.s.bot(1);
  b.manageResearch();
  ASSERT_EQ(l.s.w->Research.size(), 1u);
  EXPECT_EQ(l.s.w->Research.at(l.first).Type, upgrade::UpgradeType::MembraneHardening);
  b.manageResearch();  // the first lab is busy and its first upgrade taken: the next goes to the second lab
  ASSERT_EQ(l.s.w->Research.size(), 2u);
  EXPECT_EQ(l.s.w->Research.at(l.second).Type, upgrade::UpgradeType::RapidResponse);
  EXPECT_EQ(l.s.w->UpgradeLevel(1, upgrade::UpgradeType::MembraneHardening), 0);

  Labs easy(5000, 5000);
  Bot e = easy.s.bot(1, DifficultyEasy);
  e.manageResearch();
  EXPECT_TRUE(easy.s.w->Research.empty());
}

}  // namespace
}  // namespace corv::ai
