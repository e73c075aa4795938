// A whole match driven only by synthetic mouse and key events through the handler: the server steps
// the world, and the world shows what the orders did.
#include <chrono>
#include <functional>

#include "internal/domain/production/producer.h"
#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using building::BuildingType;
using unit::UnitType;
using Ids = std::vector<uint64_t>;

class HeadlessMatch : public SteppedMatch {
 public:
  void SetUp() override {
    forwardToServer = true;
    SteppedMatch::SetUp();
    sender = std::make_shared<RecordingSender>(server);
    h = NewHandler(ctx, me, sender, clock);
    auto srv = server;
    h->SetWorldGuard([srv](const std::function<void(const world::World&)>& fn) { srv->ReadWorld(fn); });
    me->Race = unit::Race::RirudiViruzezo;
    auto& r = w->EnsurePlayer(0);
    r.Energy = 3000;
    r.Biomass = 3000;
    h->WithLock([&] { h->SetHUD(std::make_shared<FakeHUD>()); });
  }
  // Steps until the world shows what is asked, at most `steps` steps.
  bool stepUntil(const std::function<bool(const world::World&)>& done, int steps = 2000) {
    for (int i = 0; i < steps; ++i) {
      bool ok = false;
      server->ReadWorld([&](const world::World& wr) { ok = done(wr); });
      if (ok) return true;
      step();
    }
    return false;
  }
  // A click and a key, as the engine delivers them: screen points, the viewport at (0, 0).
  void leftClick(double x, double y) {
    locked([&] {
      h->handleLeftPress(x, y);
      h->handleLeftRelease(x, y);
    });
    clock.Advance(std::chrono::seconds(1));
  }
  void press(const char* k) {
    locked([&] { h->handleKey(k); });
  }
};

TEST_F(HeadlessMatch, EventsGatherBuildTrainResearchCastSellAndCancel) {
  const auto hq = structureAt(BuildingType::BoneMarrow, 0, 100, 100);
  const auto lab = structureAt(BuildingType::AntibodyLab, 0, 100, 600);
  const auto hub = structureAt(BuildingType::CapillaryHub, 0, 1200, 100);
  const auto worker = unitAt(UnitType::Platelet, 0, 500, 400);
  const auto builder = unitAt(UnitType::Platelet, 0, 700, 700);
  const auto bcell = unitAt(UnitType::BCell, 0, 900, 400);
  const auto node = w->SpawnNode(resource::ResourceType::Energy, 600, 300, 1500)->ID;

  // Gather: select the worker by clicking it, right-click the node.
  leftClick(500, 400);
  ASSERT_EQ(selected(), Ids{worker});
  locked([&] { h->handleRightPress(600, 300); });
  EXPECT_TRUE(stepUntil([&](const world::World& wr) {
    const auto c = wr.Commands.find(worker);
    return c != wr.Commands.end() && c->second.Type == command::CommandType::Gather &&
           c->second.TargetID == node;
  }));

  // Place a supply building with the builder ("B"), then let it complete.
  leftClick(700, 700);
  ASSERT_EQ(selected(), Ids{builder});
  press("B");
  locked([&] { ASSERT_TRUE(h->PendingBuildType().second); });
  locked([&] { h->handleLeftPress(800, 900); });
  EXPECT_TRUE(stepUntil(
      [&](const world::World& wr) {
        for (const auto& [id, b] : wr.Buildings)
          if (id != hub && b.Type == BuildingType::CapillaryHub && b.OwnerID == 0 && b.IsComplete())
            return true;
        return false;
      },
      4000));

  // Train a worker at the headquarters, then cancel a queue of two down to one.
  leftClick(100 + building::StatsFor(BuildingType::BoneMarrow).Width / 2.0, 150);
  ASSERT_EQ(selected(), Ids{hq});
  size_t workersBefore = 0;
  server->ReadWorld([&](const world::World& wr) {
    for (const auto& [id, u] : wr.Units) workersBefore += u.Type == UnitType::Platelet && u.Alive;
  });
  press("Q");
  EXPECT_TRUE(stepUntil([&](const world::World& wr) {
    size_t n = 0;
    for (const auto& [id, u] : wr.Units) n += u.Type == UnitType::Platelet && u.Alive;
    return n == workersBefore + 1;
  }));
  press("Q");
  press("Q");
  step();
  int energyBefore = 0;
  server->ReadWorld([&](const world::World& wr) {
    ASSERT_EQ(wr.Producers.at(hq).Queue.size(), 2u);
    energyBefore = wr.Players.at(0).Energy;
  });
  locked([&] { EXPECT_TRUE(h->CancelProduction()); });
  step();
  server->ReadWorld([&](const world::World& wr) {
    EXPECT_EQ(wr.Producers.at(hq).Queue.size(), 1u);
    EXPECT_GT(wr.Players.at(0).Energy, energyBefore);
  });

  // Research at the lab through its card.
  leftClick(100 + building::StatsFor(BuildingType::AntibodyLab).Width / 2.0, 650);
  ASSERT_EQ(selected(), Ids{lab});
  press("Q");
  EXPECT_TRUE(stepUntil([&](const world::World& wr) { return wr.Research.contains(lab); }));

  // Cast the B-Cell's surge.
  leftClick(900, 400);
  ASSERT_EQ(selected(), Ids{bcell});
  press("E");
  EXPECT_TRUE(stepUntil(
      [&](const world::World& wr) {
        return wr.Cooldowns && wr.Cooldowns->contains(bcell) && wr.Cooldowns->at(bcell) > 0;
      },
      5));

  // Sell the old hub with two presses of Delete, for its refund.
  leftClick(1200 + building::StatsFor(BuildingType::CapillaryHub).Width / 2.0, 130);
  ASSERT_EQ(selected(), Ids{hub});
  int refund = 0, energy = 0;
  server->ReadWorld([&](const world::World& wr) {
    refund = wr.SellValue(hub).first;
    energy = wr.Players.at(0).Energy;
  });
  ASSERT_GT(refund, 0);
  press("Delete");
  press("Delete");
  EXPECT_TRUE(stepUntil([&](const world::World& wr) { return !wr.Buildings.contains(hub); }, 5));
  server->ReadWorld([&](const world::World& wr) { EXPECT_GE(wr.Players.at(0).Energy, energy + refund); });
}

TEST_F(HeadlessMatch, AShiftQueuedBuildWaitsBehindThePlainOneBeforeIt) {
  // A Vavuzoviv base with a worker gathering beside it, the Foundry's power field up.
  me->Race = unit::Race::Vavuzoviv;
  structureAt(BuildingType::Foundry, 0, 300, 300);
  const auto worker = unitAt(UnitType::Wrenchling, 0, 700, 500);
  const auto node = w->SpawnNode(resource::ResourceType::Energy, 760, 500, 1500)->ID;
  command::Command gather;
  gather.Type = command::CommandType::Gather;
  gather.TargetID = node;
  w->SetCommand(worker, gather);
  step();

  // V and a click, then within the second Shift+B and a click: two sites, in that order.
  leftClick(700, 500);
  ASSERT_EQ(selected(), Ids{worker});
  press("V");
  locked([&] { h->handleLeftPress(580, 600); });
  step();
  key(kShift, true);
  press("B");
  locked([&] { h->handleLeftPress(300, 700); });
  key(kShift, false);
  const auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, MsgBuild);
  EXPECT_EQ(sent[0].target, static_cast<uint16_t>(BuildingType::AssemblyLine));
  EXPECT_EQ(sent[1].type, MsgBuild | MsgQueuedFlag);
  EXPECT_EQ(sent[1].target, static_cast<uint16_t>(BuildingType::BatteryBank));

  auto placed = [](const world::World& wr, BuildingType t) {
    for (const auto& [id, b] : wr.Buildings)
      if (b.Type == t && b.OwnerID == 0) return true;
    return false;
  };
  EXPECT_TRUE(stepUntil([&](const world::World& wr) { return placed(wr, BuildingType::AssemblyLine); }));
  EXPECT_TRUE(stepUntil([&](const world::World& wr) { return placed(wr, BuildingType::BatteryBank); }));
}
}  // namespace
}  // namespace corv::input::testing
