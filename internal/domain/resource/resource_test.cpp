#include "internal/domain/resource/resource.h"

#include <gtest/gtest.h>

#include "internal/domain/state/dirty.h"

namespace corv::resource {
namespace {

TEST(PlayerResources, SupplyLimitIsCappedAt200) {
  struct Case {
    int current, max, ask;
    int wantLimit;
    bool wantHas;
  } cases[] = {
      {0, 0, 0, 0, true},         // nothing provided, nothing asked
      {0, 0, 1, 0, false},        // nothing provided
      {9, 10, 1, 10, true},       // exactly fills the limit
      {9, 10, 2, 10, false},      // one over
      {199, 200, 2, 200, false},  // the cap itself
      {199, 230, 1, 200, true},   // supply beyond 200 is provided but never usable
      {199, 230, 2, 200, false},
  };
  for (const auto& c : cases) {
    PlayerResources r{.CurrentSupply = c.current, .MaxSupply = c.max};
    EXPECT_EQ(r.SupplyLimit(), c.wantLimit) << c.current << "/" << c.max;
    EXPECT_EQ(r.HasSupply(c.ask), c.wantHas) << c.current << "/" << c.max << " +" << c.ask;
  }
}

TEST(PlayerResources, AllocateAndFreeSupply) {
  PlayerResources r{.CurrentSupply = 199, .MaxSupply = 200};
  r.AllocateSupply(5);  // no check: production may run over after supply is lost
  EXPECT_EQ(r.CurrentSupply, 204);
  r.FreeSupply(4);
  EXPECT_EQ(r.CurrentSupply, 200);

  PlayerResources low{.CurrentSupply = 3};
  low.FreeSupply(5);
  EXPECT_EQ(low.CurrentSupply, 0);
}

TEST(PlayerResources, SpendIsAllOrNothing) {
  struct Case {
    int energy, biomass;
    Cost cost;
    bool wantOK;
    int wantEnergy, wantBiomass;
  } cases[] = {
      {50, 30, {50, 30}, true, 0, 0},
      {50, 29, {50, 30}, false, 50, 29},  // short of biomass only: energy stays too
      {49, 30, {50, 30}, false, 49, 30},
      {10, 10, {0, 0}, true, 10, 10},
  };
  for (const auto& c : cases) {
    PlayerResources r{.Energy = c.energy, .Biomass = c.biomass};
    EXPECT_EQ(r.CanAfford(c.cost), c.wantOK);
    EXPECT_EQ(r.Spend(c.cost), c.wantOK);
    EXPECT_EQ(r.Energy, c.wantEnergy);
    EXPECT_EQ(r.Biomass, c.wantBiomass);
  }
}

TEST(PlayerResources, AddByResourceType) {
  PlayerResources r;
  r.Add(ResourceType::Energy, 8);
  r.Add(ResourceType::Biomass, 3);
  r.Add(static_cast<ResourceType>(2), 100);  // no such resource
  r.Add(static_cast<ResourceType>(-1), 100);
  EXPECT_EQ(r, (PlayerResources{.Energy = 8, .Biomass = 3}));
}

TEST(Node, Harvest) {
  struct Case {
    int amount, ask;
    int wantTaken, wantLeft;
    uint8_t wantMask;
  } cases[] = {
      {100, 8, 8, 92, state::DirtyAmount},
      {2, 3, 2, 0, state::DirtyAmount},  // takes what is left
      {0, 3, 0, 0, 0},                   // empty: mask untouched
      {-4, 3, 0, -4, 0},
  };
  for (const auto& c : cases) {
    Node n{.ID = 7, .Type = ResourceType::Biomass, .Amount = c.amount};
    EXPECT_EQ(n.Harvest(c.ask), c.wantTaken) << c.amount;
    EXPECT_EQ(n.Amount, c.wantLeft) << c.amount;
    EXPECT_EQ(n.DirtyMask, c.wantMask) << c.amount;
  }

  Node fresh{.Amount = 50, .DirtyMask = state::DirtyNew};
  fresh.Harvest(5);
  EXPECT_EQ(fresh.DirtyMask, state::DirtyNew);  // bits are added, never taken away
  fresh.Clean();
  EXPECT_EQ(fresh.DirtyMask, 0);
}

}  // namespace
}  // namespace corv::resource
