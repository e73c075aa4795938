// The HUD's furniture inside a frame: a minimap repaint frame of the panel with 1,000 units, the
// feed with four notices and the control-group strip repainted, and a whole HUD frame in which
// nothing changed.
#include <memory>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace {

using namespace corv;

// A HUD whose minimap, feed and control groups the benchmark can reach.
class benchHUD : public hud::HUD {
 public:
  using HUD::feed;
  using HUD::frame;
  using HUD::groups;
  using HUD::HUD;
  using HUD::minimap;
};

// Members are destroyed in reverse order, so the HUD goes first and the window and world it was
// built on outlive it. The context keeps a plain pointer to win, so a scene must stay where it was
// built.
struct scene {
  std::unique_ptr<world::World> w;
  scenetest::FakeWindow win{1920, 1080};
  std::shared_ptr<grevel::scene::Context> ctx;
  std::unique_ptr<benchHUD> h;

  explicit scene(int units) {
    w = world::NewSized(4000, 4000);
    for (int p = 0; p < 4; ++p) w->EnsurePlayer(p);
    // The fixed seed gives the same sequence of numbers in each run, which keeps timings
    // comparable. The state wraps at 32 bits, and the shift drops its low eight bits, which repeat
    // soonest in such a generator.
    uint32_t s = 12345;
    auto next = [&s](int mod) {
      s = s * 1664525u + 1013904223u;
      return static_cast<double>((s >> 8) % static_cast<uint32_t>(mod));
    };
    const unit::UnitType types[] = {unit::UnitType::Spiderling, unit::UnitType::Clanker,
                                    unit::UnitType::TCell, unit::UnitType::Bugbot};
    // Type and owner share the index i % 4, so each player has one kind of unit: of 1,000 units,
    // player 0 gets 250 Spiderlings and player 1 gets 250 Clankers. Coordinates are whole numbers
    // from 0 to 3949, inside the map.
    for (int i = 0; i < units; ++i) w->SpawnUnit(types[i % 4], i % 4, next(3950), next(3950));
    ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    h = std::make_unique<benchHUD>(ctx, *w, unit::Race::Vavuzoviv);
  }
  void update() { h->Update(*w, w->Players[0], {}, 800, 600, 1920, 1080, 0); }
};

void BM_SyncMinimapRepaint(benchmark::State& state) {
  scene sc(1000);
  sc.update();
  for (auto _ : state) {
    sc.h->frame += 6;  // the next sixth frame: the panel repaints
    sc.h->minimap.sync(*sc.w, 0, sc.h->frame, 800, 600, 1920, 1080, 1.0 / 60);
  }
}
CORV_BENCHMARK(BM_SyncMinimapRepaint, frame_copy)->Unit(benchmark::kMicrosecond);

void BM_PaintFeed4(benchmark::State& state) {
  scene sc(0);
  for (const char* t : {"Worker produced", "Base under attack", "Quicksave written", "Not enough resources"})
    sc.h->PushNotification(t);
  // Repeats the first text after three others: five pushes, but four different texts.
  sc.h->PushNotification("Worker produced");
  sc.update();
  for (auto _ : state) {
    // The notices stay the same between iterations, so the feed is invalidated to make sync paint
    // it again.
    sc.h->feed.invalidate();
    sc.h->feed.sync(0);
  }
}
CORV_BENCHMARK(BM_PaintFeed4, frame_copy)->Unit(benchmark::kMicrosecond);

void BM_PaintGroups(benchmark::State& state) {
  scene sc(0);
  player::Player p(0);
  const std::vector<uint64_t> a{1, 2, 3}, b{4, 5}, c{6};
  p.AssignGroup(1, a);
  p.AssignGroup(2, b);
  p.AssignGroup(3, c);
  // The selection equals group 2. The HUD is handed the player only after the groups and the
  // selection are complete.
  p.Select(b);
  sc.h->SetControlGroups(p);
  sc.update();
  for (auto _ : state) {
    sc.h->groups.invalidate();
    sc.h->groups.sync(-1);
  }
}
CORV_BENCHMARK(BM_PaintGroups, frame_copy)->Unit(benchmark::kMicrosecond);

void BM_HUDUpdateFull(benchmark::State& state) {
  scene sc(1000);
  player::Player p(0);
  const std::vector<uint64_t> a{1, 2, 3};
  p.AssignGroup(1, a);
  p.Select(a);
  sc.h->SetControlGroups(p);
  sc.h->SetObjective("Build a Silk Hall");
  sc.h->SetVictoryText("Victory");
  sc.h->SetVictoryDetail("All enemy structures destroyed");
  for (const char* t : {"Worker produced", "Base under attack", "Quicksave written"})
    sc.h->PushNotification(t);
  sc.h->Ping(1000, 1000);
  sc.h->SetCursor(960, 400);
  sc.update();
  // Set after the update, in the same order as in the loop, so the first measured update follows
  // the same calls as the later ones.
  sc.h->SetIdleWorkers(3);
  for (auto _ : state) {
    sc.h->frame = 6;  // the same sixth of a second: the minimap keeps its picture
    sc.h->SetControlGroups(p);
    sc.update();
    sc.h->SetIdleWorkers(3);
  }
}
CORV_BENCHMARK(BM_HUDUpdateFull, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
