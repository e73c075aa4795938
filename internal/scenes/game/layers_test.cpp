#include "internal/scenes/game/layers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "internal/engine/renderer/unitscene_test.h"

namespace corv::game {
namespace {

// The world read holds the match's world while the server's next step waits: a gut or a canopy
// seen for the first time is copied in the read and painted after it, in settle, so the same frame
// still shows it. A frame whose read does not run leaves what is shown as it was.
TEST(WorldLayers, NewGutsAndCanopiesArePaintedAfterTheReadInTheSameFrame) {
  renderer::unitscene::Scene s;  // a mite sheet, so the unit renderer draws the eater's body
  double now = 10;

  auto w = world::NewSized(4000, 3000);
  unit::Unit eater = renderer::unitscene::worldUnit(1, unit::UnitType::Mite, 0, 100, 100);
  eater.Gut = unit::Gut{unit::UnitType::Mite, 1, 30, 3, 6};
  w->Units[1] = eater;
  w->Canopies = std::vector<world::Canopy>{{600, 400, 90, 1, 20}};
  s.r->Sync(w->Units, {});

  auto gut = std::make_unique<renderer::GutRenderer>(s.ctx, *s.r, [&now] { return now; });
  auto canopy = std::make_unique<renderer::CanopyRenderer>(s.ctx);
  const renderer::GutRenderer& g = *gut;
  const renderer::CanopyRenderer& c = *canopy;
  gutLayer gutL(std::move(gut));
  canopyLayer canopyL(std::move(canopy));
  const struct {
    frameLayer* layer;
    const char* what;
    std::function<size_t()> pictures, shown;
  } cases[] = {
      {&gutL, "a gut", [&] { return g.pictureCount(); }, [&] { return g.sprites().size(); }},
      {&canopyL, "a canopy", [&] { return c.pictures().size(); },
       [&] {
         size_t n = 0;
         for (const auto& sp : c.sprites()) n += sp->GetRGBA() != nullptr;
         return n;
       }},
  };
  frameInput in;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.layer->follow(in);
    k.layer->sync(*w, in);
    EXPECT_EQ(k.pictures(), 0u) << "painted inside the read";
    EXPECT_EQ(k.shown(), 0u) << "shown from inside the read";
    k.layer->settle(in);
    EXPECT_EQ(k.pictures(), 1u);
    EXPECT_EQ(k.shown(), 1u);
  }

  // The gut is digested and the canopy gone, but no read ran: both stay as shown.
  w->Units[1].Gut.reset();
  w->Canopies.reset();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.layer->follow(in);
    k.layer->settle(in);
    EXPECT_EQ(k.shown(), 1u);
    // The next read sees them go.
    k.layer->follow(in);
    k.layer->sync(*w, in);
    k.layer->settle(in);
    EXPECT_EQ(k.shown(), 0u);
  }
}

}  // namespace
}  // namespace corv::game
