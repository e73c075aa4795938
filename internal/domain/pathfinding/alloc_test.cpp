// Searches run for many units every step, so once a grid has searched once, a search allocates
// nothing but its result. Counted by replacing the global allocation functions in this test binary.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "internal/domain/pathfinding/astar.h"
#include "internal/domain/pathfinding/flow_field.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace corv::pathfinding {
namespace {

TEST(SearchAllocationTest, NothingButTheResultAfterWarmUp) {
  Grid g = NewGrid(64, 64);
  for (int y = 0; y < 50; ++y) g.SetStatic(30, y);  // a wall to walk round

  // Warm up: the first searches make the pool and grow the heap.
  ASSERT_FALSE(FindPath(g, 8, 8, 1000, 8).empty());
  ASSERT_FALSE(FindPath(g, 8, 8, 1000, 1000).empty());
  auto field = BuildFlowField(g, 1000, 8);
  ASSERT_TRUE(field.has_value());
  std::vector<double> spare = field->Release();

  long before = allocations.load();
  const auto path = FindPath(g, 8, 8, 1000, 8);
  EXPECT_FALSE(path.empty());
  EXPECT_EQ(allocations.load() - before, 1) << "only the result list";

  before = allocations.load();
  EXPECT_FALSE(FindPath(g, 8, 8, 1000, 1000).empty());
  EXPECT_TRUE(FindPath(g, 8, 8, 8, 8).empty());
  EXPECT_TRUE(FindPath(g, 8, 8, 488, 8).empty());  // wall cell: no search at all
  EXPECT_EQ(allocations.load() - before, 1);

  before = allocations.load();
  field = BuildFlowField(g, spare, 1000, 8);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(allocations.load() - before, 0) << "a released cost list and the kept heap suffice";
}

}  // namespace
}  // namespace corv::pathfinding
