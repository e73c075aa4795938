// Review frames of the unit renderer, written into the build folder for a person to look at:
// twelve units of the three factions with their generated art on a plain ground, walking,
// turning, attacking, braced, cloaked and selected, every 6th frame of one second at 60 frames a
// second ("review/units_frames/frame_NN.png"). The checks are only what a glance would confirm.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/unitscene_test.h"

namespace corv::renderer {
namespace {

using unit::UnitType;

// A part of a frame blown up k times (nearest pixel), for a closer look at the marks.
Image zoom(const Image& src, int x0, int y0, int w, int h, int k) {
  Image out(w * k, h * k);
  for (int y = 0; y < h * k; ++y)
    for (int x = 0; x < w * k; ++x) out.Set(x, y, src.At(x0 + x / k, y0 + y / k));
  return out;
}

struct Actor {
  uint64_t id = 0;
  double vx = 0, vy = 0;   // walking speed, world pixels a second
  double circle = 0;       // radius of a turning walk, 0 for none
  double attackEvery = 0;  // seconds between shots, 0 for none
  double aimX = 0, aimY = 0;
  double cx0 = 0, cy0 = 0;
};

TEST(UnitReview, TwelveUnitsForOneSecond) {
  unitscene::Scene s(false);
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  resetUnitArtCache();
  std::filesystem::create_directories("review/units_frames");

  auto w = world::NewSized(2000, 2000);
  Selection sel;
  std::vector<Actor> actors;
  auto add = [&](UnitType t, int owner, double x, double y) {
    unit::Unit* u = w->SpawnUnit(t, owner, x, y);
    EXPECT_TRUE(u);
    Actor a;
    a.id = u->ID;
    a.cx0 = x;
    a.cy0 = y;
    actors.push_back(a);
    return u;
  };
  // Rivuziva (blue, the viewer's): a walker, a turner, a shooter, a cloaked one.
  add(UnitType::Mite, 0, 60, 80);
  actors.back().vx = 90;
  add(UnitType::Fangboi, 0, 300, 90);
  actors.back().circle = 40;
  add(UnitType::Widow, 0, 520, 80);
  actors.back().attackEvery = 0.4, actors.back().aimX = 760, actors.back().aimY = 140;
  unit::Unit* trap = add(UnitType::TrapDoor, 0, 760, 90);
  trap->Cloaked = true;
  // Rirudi Viruzezo (orange): a walker hurt, a shooter, a turner, a selected Erythrocyte.
  unit::Unit* phago = add(UnitType::Phagocyte, 1, 60, 250);
  actors.back().vx = 70, actors.back().vy = 20;
  phago->HP = phago->MaxHP / 3;
  add(UnitType::TCell, 1, 300, 250);
  actors.back().attackEvery = 0.5, actors.back().aimX = 200, actors.back().aimY = 250;
  add(UnitType::Neutrophil, 1, 780, 250);
  actors.back().circle = 30;
  unit::Unit* ery = add(UnitType::Erythrocyte, 1, 520, 220);
  sel[ery->ID] = true;
  // Vavuzoviv (magenta): a braced gunner, a flyer, a selected walker, a braced shooter.
  unit::Unit* cad = add(UnitType::CtrlAltDelete, 2, 80, 400);
  cad->Braced = true;
  add(UnitType::Buzzer, 2, 320, 400);
  actors.back().vx = -30;
  unit::Unit* clank = add(UnitType::Clanker, 2, 520, 410);
  actors.back().vy = -25;
  sel[clank->ID] = true;
  unit::Unit* self = add(UnitType::Selfwright, 2, 760, 400);
  self->Braced = true;
  self->XP = 3 * unit::Value(UnitType::Selfwright);
  actors.back().attackEvery = 0.3, actors.back().aimX = 900, actors.back().aimY = 300;
  w->RestoreEffects({{clank->ID, {ability::Effect{ability::AbilityType::Overclock, 30, 1}}},
                     {phago->ID,
                      {ability::Effect{ability::AbilityType::Slow, 30, 0.5},
                       ability::Effect{ability::AbilityType::MarkTarget, 30, 1}}}});
  ASSERT_EQ(actors.size(), 12u);

  // Everyone in sight; the viewer's cloaked unit drawn translucent.
  s.r->SetCloakView(CloakView{{wireID(trap->ID), CloakTranslucent}});
  const double dt = 1.0 / 60;
  for (int f = 0; f < 60; ++f) {
    const double t = f * dt;
    for (Actor& a : actors) {
      unit::Unit& u = w->Units.at(a.id);
      if (a.circle > 0) {
        u.Move(a.cx0 + a.circle * std::cos(3 * t), a.cy0 + a.circle * std::sin(3 * t));
      } else {
        u.Move(u.X + a.vx * dt, u.Y + a.vy * dt);
      }
      if (a.attackEvery > 0 && std::fmod(t + 1e-9, a.attackEvery) < dt)
        noteAttack(wireID(a.id), a.aimX, a.aimY);
    }
    s.step(dt);
    std::vector<network::InterpolatedUnit> list;
    for (const auto& [id, u] : w->Units) list.push_back(unitscene::interp(u));
    s.r->SetHover(w->Units.at(phago->ID).Center().first, w->Units.at(phago->ID).Center().second);
    s.r->SyncInterpolated(list, sel, w->Units);
    s.r->SyncBraces(w->Units);
    s.r->SyncStatus(w.get(), sel);
    const Image frame = s.frame(960, 540, 0, 0, {78, 36, 44, 255});
    if (f % 6 == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "review/units_frames/frame_%02d.png", f);
      ASSERT_TRUE(compose::write(name, frame));
    }
    if (f == 30) {
      ASSERT_TRUE(compose::write("review/units_frames/detail_marks.png", zoom(frame, 30, 180, 300, 120, 3)));
      ASSERT_TRUE(
          compose::write("review/units_frames/detail_vavuzoviv.png", zoom(frame, 460, 320, 420, 160, 2)));
    }
  }
  EXPECT_EQ(s.r->views().size(), 12u);
  EXPECT_EQ(s.r->braceMarks().size(), 2u);
  EXPECT_EQ(s.r->auraMarks().size(), 1u);
  EXPECT_EQ(s.r->brackets().size(), 2u);
  EXPECT_LT(s.r->views().at(wireID(trap->ID)).body->Opacity(), 140u);
  grevel::fileutil::SetAssetFS(nullptr);
  resetUnitArtCache();
}

}  // namespace
}  // namespace corv::renderer
