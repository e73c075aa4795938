// Review pictures of the ground: Capillary Crossing at 1920 × 1080 painted chunk by chunk with
// goo, power and silk discs, and the same view under the mist at t = 0 and t = 1, written into
// review/ in the build folder. The checks are only what a glance would confirm.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/terrain.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

TEST(TerrainReview, CapillaryCrossingWithCreepAndMist) {
  const int64_t seed = 20261215;
  const mapgen::Map m = mapgen::Build("Capillary Crossing", seed);
  auto w = mapgen::NewMatch(m, seed, {});
  ASSERT_TRUE(w);

  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [c, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = c;
  ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());

  const int sw = 1920, sh = 1080;
  const double cx = m.Starts[0][0], cy = m.Starts[0][1];
  const int vx = std::clamp(int(cx) - sw / 2, 0, std::max(0, m.W - sw));
  const int vy = std::clamp(int(cy) - sh / 2, 0, std::max(0, m.H - sh));
  const double mx = vx + sw / 2.0, my = vy + sh / 2.0;

  auto r = DrawTerrain(ctx, *w, cx, cy);
  r->Cull(vx, vy, sw, sh);
  const auto overlaps = [&](int x, int y) {
    return x < vx + sw && vx < x + kChunk && y < vy + sh && vy < y + kChunk;
  };
  r->waitUntil([&] {
    int need = 0, have = 0;
    for (int y = 0; y < m.H; y += kChunk)
      for (int x = 0; x < m.W; x += kChunk) need += overlaps(x, y);
    for (const auto& p : r->pieces) have += overlaps(p->x, p->y);
    return have == need;
  });

  // Goo on the left, a power field below the middle, silk on the right, each reaching over
  // chunk edges; a few small discs and one under the painting threshold.
  const std::vector<world::Creep> creep = {
      {mx - 560, my + 60, 300, 1, world::CreepKind::Tissue},
      {mx - 300, my - 250, 150, 1, world::CreepKind::Tissue},
      {mx + 520, my - 120, 280, 0, world::CreepKind::Silk},
      {mx + 760, my + 260, 110, 0, world::CreepKind::Silk},
      {mx, my - 420, 23, 0, world::CreepKind::Silk},
  };
  const std::vector<world::PowerField> fields = {{mx + 40, my + 280, 260, 2}, {mx - 100, my + 420, 120, 2}};
  r->SyncCreep(creep, fields);
  r->waitUntil([&] {
    for (const auto& p : r->pieces)
      if (p->busy.load()) return false;
    return true;
  });

  Image frame(sw, sh);
  ctx->DrawStack->PreDraw();
  ctx->DrawStack->LayerAt(0)->DrawToScreen(frame, {vx, vy}, sw, sh);
  std::filesystem::create_directories("review");
  ASSERT_TRUE(compose::write("review/terrain_capillary_creep.png", frame));
  for (int y = 0; y < sh; y += 7)
    for (int x = 0; x < sw; x += 7)
      ASSERT_EQ(frame.At(x, y).a, 255) << "a hole in the ground at " << x << "," << y;

  // The base seen now, a scouted strip explored, the rest never seen.
  fog::Manager& fm = *w->Fog;
  fog::Grid& g = fm.Grid(0);
  g.RevealCircle(mx + 500, my - 100, 420);
  g.RevealCircle(mx - 700, my + 300, 260);
  g.ClearVisible();
  g.RevealCircle(mx - 150, my, 380);
  FogRenderer fog(ctx, &fm, 0, [] { return 0.0; });
  fog.Sync(vx, vy, sw, sh);
  ASSERT_TRUE(fog.overlay);
  auto field = fog.overlay->field.load();
  for (int t = 0; t < 2; ++t) {
    Image misty = frame;
    drawMistFog(misty, *field, -vx, -vy, t);
    ASSERT_TRUE(compose::write("review/terrain_capillary_mist_t" + std::to_string(t) + ".png", misty));
    EXPECT_EQ(misty.At(int(mx - 150 - vx), int(my - vy)), frame.At(int(mx - 150 - vx), int(my - vy)))
        << "what the player sees is clear";
  }
  cancel();
  r->waitUntil([&] { return r->tasksRunning() == 0; });
}

}  // namespace
}  // namespace corv::renderer
