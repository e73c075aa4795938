/*
 * Checks the command card by putting real units and structures into the fixture's world, selecting
 * them and comparing the slots that come back. Most tests change one thing, such as a queue, a
 * cooldown, an upgrade level or the clock, and ask for the card again, since it is rebuilt on
 * every call. Slots are checked by index because position is part of the layout. The world is
 * edited directly, which works because the fixture's server loop is not started here.
 */
#include <chrono>
#include <string>
#include <vector>

#include "internal/domain/production/producer.h"
#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using building::BuildingType;
using unit::UnitType;
using Ids = std::vector<uint64_t>;

class Card : public MatchFixture {
 public:
  // RailActions asserts that the handler's lock is held, so the call goes through locked and the
  // result is copied out.
  std::vector<ui::RailAction> card() {
    std::vector<ui::RailAction> out;
    locked([&] { out = h->RailActions(); });
    return out;
  }
  // Lifts the funds and supply limits so that tests about tech, queues or layout do not trip over
  // them.
  void rich() {
    auto& r = w->EnsurePlayer(0);
    r.Energy = r.Biomass = 5000;
    r.MaxSupply = 100;
  }
  // Adds n blank items, despite the name. Producers.at throws if the structure has no producer.
  void queueOne(uint64_t building, int n) {
    for (int i = 0; i < n; ++i) w->Producers.at(building).Queue.push_back(production::QueueItem{});
  }
  void select(const Ids& ids) { me->Select(ids); }
};

// Eight builds, one ability and one empty slot fill indexes 0 to 9, and five orders follow, which
// makes 15.
TEST_F(Card, AVavuzovivWorkerAloneBuildsRepairsAndOrders) {
  me->Race = unit::Race::Vavuzoviv;
  rich();
  select({unitAt(UnitType::Wrenchling, 0, 300, 300)});
  const auto r = card();
  ASSERT_EQ(r.size(), 15u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i].Kind, ui::RailBuild) << i;
  EXPECT_EQ(r[8].Kind, ui::RailAbility);
  EXPECT_EQ(r[8].Hotkey, "E");
  EXPECT_EQ(r[8].Label, "[E] Repair");
  EXPECT_EQ(r[9].Kind, ui::RailEmpty);
  for (int i = 10; i < 15; ++i) EXPECT_EQ(r[i].Kind, ui::RailOrder) << i;
  EXPECT_EQ(r[0].Name, "Foundry");
}

// The four units bring too many abilities to fit with eight builds into ten slots, so abilities
// and orders both drop out.
TEST_F(Card, TooManyBuildsAndAbilitiesLeaveOnlyTheBuilds) {
  rich();
  select({unitAt(UnitType::Mite, 0, 300, 300), unitAt(UnitType::TrapDoor, 0, 350, 300),
          unitAt(UnitType::Spinnerette, 0, 400, 300), unitAt(UnitType::BroodMother, 0, 450, 300)});
  const auto r = card();
  ASSERT_EQ(r.size(), 8u);
  for (const auto& a : r) EXPECT_EQ(a.Kind, ui::RailBuild);
}

TEST_F(Card, AnArmyShowsItsAbilityAtTheLowestCooldown) {
  struct Case {
    std::string name;
    double c1, c2;
    std::string label;
    bool disabled;
  };
  const std::vector<Case> cases = {
      {"one ready", 0, 7.3, "[R] Overclock", false},
      {"both recharging", 9.6, 7.3, "[R] Overclock  7s", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case needs a fresh world, so the fixture is rebuilt by hand inside the loop. Ids and
    // selections from the previous case are gone afterwards.
    TearDown();
    SetUp();
    me->Race = unit::Race::Vavuzoviv;
    const auto a = unitAt(UnitType::Overclocked, 0, 300, 300);
    const auto b = unitAt(UnitType::Overclocked, 0, 350, 300);
    w->Cooldowns = std::map<uint64_t, double>{{a, k.c1}, {b, k.c2}};
    select({a, b});
    const auto r = card();
    // Five orders plus one merged entry: two units with the same ability share index 5.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].Label, "[A] Attack");
    EXPECT_EQ(r[5].Label, k.label);
    EXPECT_EQ(r[5].Disabled, k.disabled);
  }
}

TEST_F(Card, AStructureCardSellsAndCancelsOnlyWithAQueue) {
  rich();
  const auto cocoon = structureAt(BuildingType::CocoonCluster, 0, 300, 300);
  select({cocoon});
  auto r = card();
  // A structure without actions still has Sell at index 13, and with an empty queue the card stops
  // there.
  ASSERT_EQ(r.size(), 14u);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(r[i].Kind, ui::RailEmpty) << i;
  EXPECT_EQ(r[13].Kind, ui::RailSell);
  EXPECT_EQ(r[13].Hotkey, "Delete");

  const auto hq = structureAt(BuildingType::EggSac, 0, 800, 300);
  select({hq});
  r = card();
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(r[0].Kind, ui::RailTrain);
  EXPECT_EQ(r[13].Label, "[Delete] Sell  200E");
  queueOne(hq, 1);
  r = card();
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[14].Kind, ui::RailCancel);
  EXPECT_EQ(r[14].Label, "[Esc] Cancel last");
  // A unit in the selection gives the unit card.
  select({hq, unitAt(UnitType::Fangboi, 0, 300, 600)});
  EXPECT_EQ(card().size(), 5u);
}

TEST_F(Card, TrainingReasons) {
  rich();
  const auto full = structureAt(BuildingType::SilkMill, 0, 300, 300);
  const auto roomy = structureAt(BuildingType::SilkMill, 0, 600, 300);
  structureAt(BuildingType::EggSac, 0, 900, 300);
  // Five items fill this producer. The second one is still empty, so the card must not say "QUEUE
  // FULL" until it is filled too.
  queueOne(full, 5);
  select({full, roomy});
  auto r = card();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].Kind, ui::RailTrain);
  EXPECT_NE(r[0].Reason, "QUEUE FULL");
  queueOne(roomy, 5);
  r = card();
  EXPECT_EQ(r[0].Reason, "QUEUE FULL");
  EXPECT_TRUE(r[0].Label.ends_with("  [QUEUE FULL]"));

  w->Producers.at(roomy).Queue.clear();
  auto& res = w->EnsurePlayer(0);
  // Supply in use is 199, so a unit of supply 1 reaches 200 and is allowed, while one of supply 2
  // would make 201.
  res.MaxSupply = 230;
  res.CurrentSupply = 199;
  r = card();
  int seen = 0;
  for (const auto& a : r) {
    if (a.Kind != ui::RailTrain || a.Reason == "TECH") continue;
    const int s = unit::StatsFor(a.Unit).Supply;
    if (s == 1) {
      EXPECT_EQ(a.Reason, "") << a.Name;  // 200 is the limit, not 230
    }
    if (s >= 2) {
      EXPECT_EQ(a.Reason, "SUPPLY") << a.Name;
      ++seen;
    }
  }
  // Keeps the loop from passing without having checked a single unit of supply 2 or more.
  EXPECT_GT(seen, 0);
}

TEST_F(Card, ResearchNeedsTheTierTwoBuildingFromLevelOne) {
  rich();
  const auto gland = structureAt(BuildingType::VenomGland, 0, 300, 300);
  select({gland});
  auto r = card();
  ASSERT_EQ(r[0].Kind, ui::RailResearch);
  EXPECT_EQ(r[0].Label, "[Q] Barbed Silk  100/50");
  EXPECT_FALSE(r[0].Disabled);
  // From level 1 the slot shows the second level's price, 200/100 instead of 100/50, and starts to
  // require the NerveGanglion.
  w->Upgrades[0][upgrade::UpgradeType::BarbedSilk].Level = 1;
  r = card();
  EXPECT_EQ(r[0].Reason, "TECH");
  EXPECT_EQ(r[0].Label, "[Q] Barbed Silk  200/100  [TECH]");
  structureAt(BuildingType::NerveGanglion, 0, 600, 300);
  EXPECT_FALSE(card()[0].Disabled);
}

TEST_F(Card, PricedLabelsAndBuildPrices) {
  EXPECT_EQ(pricedLabel("Sell", 0, 0), "Sell  0E");
  EXPECT_EQ(pricedLabel("Neurotoxin", 125, 75), "Neurotoxin  125/75");
  EXPECT_EQ(pricedLabel("X", 0, 40), "X  40B");
  auto& r = w->EnsurePlayer(0);
  // Exactly the price is enough; one energy less brings up "FUNDS".
  r.Energy = 400;
  select({unitAt(UnitType::Mite, 0, 300, 300)});
  auto c = card();
  EXPECT_EQ(c[0].Label, "[C] Egg Sac  400E");
  r.Energy = 399;
  c = card();
  EXPECT_EQ(c[0].Label, "[C] Egg Sac  400E  [FUNDS]");
}

TEST_F(Card, ConfirmSellLastsThreeSeconds) {
  const auto hq = structureAt(BuildingType::EggSac, 0, 300, 300);
  select({hq});
  locked([&] { h->handleKey("Delete"); });
  EXPECT_EQ(card()[13].Label, "[Delete] Confirm sell  200E");
  // Three seconds to the tick still confirms, and one millisecond more brings back the plain
  // label. The manual clock makes both edges exact.
  clock.Advance(std::chrono::seconds(3));
  EXPECT_EQ(card()[13].Name, "Confirm sell");
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(card()[13].Label, "[Delete] Sell  200E");
}

}  // namespace
}  // namespace corv::input::testing
