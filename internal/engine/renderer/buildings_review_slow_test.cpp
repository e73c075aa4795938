// The review picture of the structures: every building of each faction finished and at
// construction step 12, in the four team colours, with both nodes, written to
// "review/structures.png" for a person to look at. The checks are only what a glance would confirm.
#include <gtest/gtest.h>

#include <filesystem>

#include "embedded_assets.h"
#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/nodes.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

TEST(StructureReview, EveryBuildingFinishedAndRising) {
  // Static because the asset system keeps a pointer to it; it must stay alive until that pointer
  // is cleared at the end.
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  // Art cached by an earlier test would otherwise stand in for the embedded pictures.
  resetBuildingArtCache();
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree;
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [c, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = c;
  ctx->CallerMap = callers.get();
  ctx->Handler = bus.get();
  ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  ctx->CollisionTree = &collisionTree;
  {
    // The renderers live in an inner block so that they are gone before the context is cancelled
    // and the art cache is emptied.
    BuildingRenderer r(ctx);
    r.frameNow = [] { return 0.0; };
    NodeRenderer nodes(ctx);
    constexpr int cell = 230;
    std::map<uint64_t, building::Building> m;
    uint64_t id = 1;
    int row = 0, cols = 0;
    for (unit::Race race : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv}) {
      // Each race takes two rows, finished above and step 12 (0.5 × 24) below, which makes six
      // rows.
      for (double built : {1.0, 12.0 / 24}) {
        int col = 0;
        // Owners cycle through 0 to 3 by column, so a fifth building wears the first team's colour
        // again.
        for (building::BuildingType t : building::TypesForRace(race)) {
          building::Building b = building::New(id, t, col % 4, 0, 0);
          // Centres the structure in its cell whatever its size: column 2 has its centre at 2 ×
          // 230 + 115 = 575.
          b.X = col * cell + cell / 2.0 - b.Width / 2;
          b.Y = row * cell + cell / 2.0 - b.Height / 2;
          b.Alive = true;
          b.BuiltPercent = built;
          b.MaxHP = building::StatsFor(t).MaxHP;
          b.HP = b.MaxHP;
          // The ID moves on only after the building was made with it, so the map key and the
          // building's own ID agree.
          m.emplace(id++, b);
          ++col;
        }
        cols = std::max(cols, col);
        ++row;
      }
    }
    resource::Node e;
    e.ID = 1;
    e.Type = resource::ResourceType::Energy;
    e.X = cell / 2.0;
    // After six rows this is y = 6 × 230 + 80 = 1460, the middle of the extra 160-pixel strip
    // added to the height below.
    e.Y = row * cell + 80;
    e.Amount = 100;
    resource::Node bio = e;
    bio.ID = 2;
    bio.Type = resource::ResourceType::Biomass;
    bio.X = cell * 1.5;
    nodes.Sync({{1, e}, {2, bio}});
    r.Sync(m, {});
    // A smaller count would mean that a structure got no view or that two shared a wire ID.
    EXPECT_EQ(r.views().size(), m.size());

    const int w = cols * cell, h = row * cell + 160;
    Image img(w, h);
    img.Fill({40, 44, 52, 255});
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(img, {0, 0}, w, h);
    std::filesystem::create_directories("review");
    EXPECT_TRUE(compose::write("review/structures.png", img));
  }
  cancel();
  grevel::fileutil::SetAssetFS(nullptr);
  // Emptied again so that later tests do not pick up the embedded art.
  resetBuildingArtCache();
}

}  // namespace
}  // namespace corv::renderer
