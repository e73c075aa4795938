// A steady battle frame draws without touching the heap: once the first frames have sized every
// list, plane and band crew, drawing frames in which nothing new appears allocates nothing.
// Counted by replacing the global allocation functions in this test binary; only the spans of the
// draws are counted, and not on the background pool's workers (the ground is painted whole
// beforehand).
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/world/world.h"
#include "internal/engine/renderer/startup.h"
#include "internal/engine/ui/rail.h"
#include "tests/framedriver/driver.h"

// The replacements below pair malloc with free; GCC cannot see that through gtest's inlined
// new and delete of the test object.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// The background pool's workers run in the scheduler's idle class: the ground's painters and
// repaints, never the draw. On a busy machine one may still be finishing work the settle took over.
bool onBackgroundWorker() {
#ifdef SCHED_IDLE
  return sched_getscheduler(0) == SCHED_IDLE;
#else
  return false;
#endif
}

void count() {
  if (counting.load(std::memory_order_relaxed) && !onBackgroundWorker())
    allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(size_t size) {
  count();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  count();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace corv::framedriver {
namespace {

using unit::UnitType;

TEST(DrawAllocation, SteadyBattleFrameAllocatesNothing) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  renderer::Init();
  // A ground of 8 × 5 chunks, the whole of it in view: two armies standing face to face, a few
  // structures, and the fog over the far side.
  auto w = world::NewSized(2048, 1280);
  const UnitType kinds[] = {UnitType::Clanker, UnitType::Buzzer,    UnitType::Zapper,    UnitType::Spiderling,
                            UnitType::Widow,   UnitType::Phagocyte, UnitType::Macrophage};
  int n = 0;
  for (int owner = 0; owner < 2; ++owner)
    for (int i = 0; i < 120; ++i, ++n)
      (void)w->SpawnUnit(kinds[n % 7], owner, 300 + owner * 700 + 30.0 * (i % 12), 200 + 40.0 * (i / 12));
  for (int i = 0; i < 4; ++i)
    w->CompleteBuilding(
        w->SpawnBuilding(static_cast<building::BuildingType>(1 + i), i % 2, 120 + 400.0 * i, 900));
  Driver d(std::move(w), 0, unit::Race::Vavuzoviv, 1920, 1080);
  d.rail = ui::PadTo(ui::CommandCard(), 15);
  std::vector<uint64_t> some;
  for (const auto& [id, u] : d.World().Units)
    if (u.OwnerID == 0 && some.size() < 12) some.push_back(id);
  d.Player().Select(some);
  Image frame;
  for (int f = 0; f < 90; ++f) {
    d.FrameOnly();
    d.Draw(frame);
  }
  d.SettleAll();
  for (int f = 0; f < 30; ++f) {
    d.FrameOnly();
    d.Draw(frame);
  }
  d.SettleAll();
  // Counted in runs of 60 frames, until one allocates nothing. On a busy machine a band helper
  // that starts late, or is hired anew after the crew slept, may land on a fresh worker, which
  // sizes its own scratch the first time it draws, once. What the frame itself allocates shows in
  // every run.
  std::vector<long> runs;
  for (int run = 0; run < 4 && (runs.empty() || runs.back() != 0); ++run) {
    allocations = 0;
    for (int f = 0; f < 60; ++f) {
      counting = true;
      d.Draw(frame);
      counting = false;
    }
    runs.push_back(allocations.load());
  }
  EXPECT_EQ(runs.back(), 0) << "allocations in each run of 60 steady frames: "
                            << ::testing::PrintToString(runs);
  grevel::fileutil::SetAssetFS(nullptr);
}

}  // namespace
}  // namespace corv::framedriver
