#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using resource::ResourceType;
using unit::UnitType;

uint16_t low16(uint64_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

std::vector<uint64_t> resolve(const World& w, std::vector<uint16_t> wire) { return w.ResolveWireIDs(wire); }

TEST(WireIDs, BelowTheWireLimitIDsAreTheirOwnWireIDs) {
  auto w = NewSized(2000, 2000);
  w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  w->SpawnBuilding(BuildingType::EggSac, 0, 300, 300);
  w->SpawnNode(ResourceType::Energy, 600, 600, 100);
  w->NextID = 65530;  // as after a long match whose early entities are still around
  EXPECT_EQ(w->SpawnUnit(UnitType::Mite, 1, 200, 200)->ID, 65531u);
  EXPECT_EQ(resolve(*w, {1, 2, 3, 4, 0, 65531}), (std::vector<uint64_t>{1, 2, 3, 0, 0, 65531}));
}

TEST(WireIDs, CounterSkipsLowBitsInUseAndZero) {
  auto w = NewSized(2000, 2000);
  w->SpawnUnit(UnitType::Mite, 0, 100, 100);            // 1
  w->SpawnNode(ResourceType::Energy, 600, 600, 100);    // 2
  w->SpawnBuilding(BuildingType::EggSac, 0, 300, 300);  // 3
  w->NextID = 65535;
  // 65536 would be wire ID 0, 65537 to 65539 clash with 1 to 3.
  EXPECT_EQ(w->SpawnUnit(UnitType::Mite, 1, 200, 200)->ID, 65540u);
  EXPECT_EQ(w->NextID, 65540u);
  EXPECT_EQ(resolve(*w, {1, 2, 3, 4, 5}), (std::vector<uint64_t>{1, 2, 3, 65540, 0}));

  // Once an entity is gone its low bits are free again.
  w->RemoveUnit(1);
  w->NextID = 131072;  // the next one, 131073, has low bits 1
  EXPECT_EQ(w->SpawnNode(ResourceType::Biomass, 50, 50, 10)->ID, 131073u);
  EXPECT_EQ(resolve(*w, {1, 2, 4}), (std::vector<uint64_t>{131073, 2, 65540}));
}

TEST(WireIDs, CounterWrappingPastTheTopNeverReusesAnID) {
  auto w = NewSized(2000, 2000);
  w->SpawnUnit(UnitType::Mite, 0, 100, 100);  // 1
  w->NextID = ~uint64_t{0};
  const uint64_t id = w->SpawnUnit(UnitType::Mite, 0, 200, 100)->ID;
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(w->Units.size(), 2u);
}

TEST(WireIDs, ClashingIDsOfALoadedWorldResolveToNothing) {
  auto w = NewSized(2000, 2000);
  w->SpawnUnit(UnitType::Mite, 0, 100, 100);  // 1
  w->SpawnUnit(UnitType::Mite, 0, 140, 100);  // 2
  // A world written before the counter skipped clashes may hold two IDs with the same low bits.
  unit::Unit copy = w->Units.at(1);
  copy.ID = 65537;
  w->Units.emplace(copy.ID, copy);
  w->NextID = 65537;
  EXPECT_EQ(resolve(*w, {1, 2}), (std::vector<uint64_t>{0, 2}));
}

// Spawning and removing far past 2^16: the low bits of the entities in the world stay distinct
// and each resolves back to its entity.
TEST(WireIDs, LongRunPastTheWireLimitKeepsWireIDsUnique) {
  auto w = NewSized(4000, 4000);
  std::vector<uint64_t> alive;
  // Early units that live through the whole run: their low bits come round again past 2^16.
  for (int i = 0; i < 50; ++i) alive.push_back(w->SpawnUnit(UnitType::Mite, 1, 20.0 * i, 3000)->ID);
  w->NextID = 65400;
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  for (int i = 0; i < 6000; ++i) {
    if (alive.size() < 300 || next() % 3 != 0) {
      alive.push_back(w->SpawnUnit(UnitType::Mite, 0, 10 + static_cast<double>(next() % 3000), 10)->ID);
    } else {
      const size_t k = 50 + next() % (alive.size() - 50);
      w->RemoveUnit(alive[k]);
      alive.erase(alive.begin() + static_cast<long>(k));
    }
  }
  ASSERT_GT(w->NextID, 66000u);
  EXPECT_FALSE(w->Units.contains(65536));
  EXPECT_FALSE(w->Units.contains(65537));
  std::set<uint16_t> seen;
  std::vector<uint16_t> wire;
  for (const uint64_t id : alive) {
    EXPECT_NE(low16(id), 0) << id;
    EXPECT_TRUE(seen.insert(low16(id)).second) << "two entities share wire ID " << low16(id);
    wire.push_back(low16(id));
  }
  EXPECT_EQ(w->ResolveWireIDs(wire), alive);
}

}  // namespace
}  // namespace corv::world
