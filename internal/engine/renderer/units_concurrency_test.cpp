// The unit renderer publishing frames while the draw loop draws them: run under the thread
// sanitizer. Units walk, attack, lose hit points (their bars repaint), brace, cloak, turn hidden
// and come back, get selected and deselected, while another thread draws the stacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/engine/renderer/unitscene_test.h"

namespace corv::renderer {
namespace {

using unit::UnitType;

TEST(UnitRendererThreads, FramesPublishedWhileTheDrawLoopDraws) {
  unitscene::Scene s;
  auto w = world::NewSized(2000, 2000);
  std::vector<unit::Unit*> units;
  for (int i = 0; i < 12; ++i) {
    const UnitType t =
        i % 3 == 0 ? UnitType::Mite : (i % 3 == 1 ? UnitType::Phagocyte : UnitType::Erythrocyte);
    units.push_back(w->SpawnUnit(t, i % 4, 40.0 + 70 * (i % 6), 40.0 + 120 * (i / 6)));
  }

  std::atomic<int> drawn{0};
  std::atomic<bool> stop{false};
  std::thread drawLoop([&] {
    while (!stop.load()) {
      (void)s.frame(480, 320, 0, 0);
      drawn.fetch_add(1);
    }
  });

  Selection sel;
  for (int i = 0; i < 240 || drawn.load() < 30; ++i) {
    for (size_t k = 0; k < units.size(); ++k) {
      unit::Unit* u = units[k];
      u->Move(u->X + (k % 2 ? 1.5 : -0.7), u->Y + (i % 40 < 20 ? 0.8 : -0.8));
      if ((i + static_cast<int>(k)) % 9 == 0) u->HP = std::max(1, u->HP - 1);
      u->Braced = (i / 25 + k) % 3 == 0;
      if (i % 13 == static_cast<int>(k)) noteAttack(wireID(u->ID), u->X + 50, u->Y);
    }
    sel.clear();
    for (size_t k = 0; k < units.size(); ++k)
      if ((i / 10 + k) % 2 == 0) sel[units[k]->ID] = true;
    CloakView cloak;
    cloak[wireID(units[1]->ID)] = (i / 30) % 2 ? CloakTranslucent : CloakNormal;
    cloak[wireID(units[2]->ID)] = (i / 20) % 2 ? CloakHidden : CloakNormal;
    w->RestoreEffects(
        {{units[0]->ID, {ability::Effect{ability::AbilityType::Overclock, (i / 15) % 2 ? 5.0 : 0.0, 1}}}});

    s.step(1.0 / 60);
    s.r->SetCloakView(cloak);
    s.r->SetHover(units[i % 12]->X + 5, units[i % 12]->Y + 5);
    std::vector<network::InterpolatedUnit> list;
    for (const auto& [id, u] : w->Units)
      if (i % 50 < 45 || id % 2) list.push_back(unitscene::interp(u));  // some leave the list now and then
    s.r->SyncInterpolated(list, sel, w->Units);
    s.r->SyncBraces(w->Units);
    s.r->SyncStatus(w.get(), sel);
  }
  stop.store(true);
  drawLoop.join();
  EXPECT_GE(drawn.load(), 30);
  EXPECT_FALSE(s.r->views().empty());
}

}  // namespace
}  // namespace corv::renderer
