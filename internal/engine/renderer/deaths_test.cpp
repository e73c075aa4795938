/*
 * Drives the death watcher frame by frame over a small world and checks which losses burst and
 * which float a salvage label. A test spawns a unit, runs one frame so that the watcher remembers
 * it, removes or kills it, and runs another frame in which the comparison finds the loss. Bursts
 * are read from the scene's effects, labels from the watcher's floats. The second fixture turns on
 * the mirror rules, where a vanished enemy is first held.
 */
#include "internal/engine/renderer/deaths.h"

#include <gtest/gtest.h>

#include "internal/domain/fog/fog.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/combatscene_test.h"

namespace corv::renderer {
namespace {

using unit::UnitType;
namespace gr = grevel::render;

// The clock is a plain number moved only by the tests, so holds and fades come out the same on any
// machine. The viewer is player 0: owner 0 is the viewer's own side, owner 1 an enemy.
struct Deaths : ::testing::Test {
  combatscene::Scene s;
  std::unique_ptr<world::World> w = world::NewSized(2000, 2000);
  DeathWatcher dw{s.ctx};
  double wall = 50;

  void SetUp() override {
    dw.now = [this] { return wall; };
    dw.SetViewer(0);
  }
  // The unit lives inside the world's map, so erasing it ends the pointer: read its ID, centre or
  // width before that.
  unit::Unit* spawn(UnitType t, int owner, double x, double y) { return w->SpawnUnit(t, owner, x, y); }
  // One frame of dt seconds: the effects renderer's, then the watcher's.
  void frame(double dt = 1.0 / 60) {
    wall += dt;
    s.fxr->Update(dt);
    dw.Sync(w.get(), s.fxr.get());
  }
  // Read as zero or as growth over an earlier reading, not as a number of deaths.
  size_t deathsSeen() { return s.pending(); }
  void seeAround(double x, double y, double r) { w->Fog->Grid(0).RevealCircle(x, y, r); }
};

TEST_F(Deaths, SalvageLabelsOfTheViewersMachines) {
  const Image both = salvageLabel(30, 15);
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, 17);
  const int w30 = hudart::Measure(face, "+30"), w15 = hudart::Measure(face, "+15");
  EXPECT_EQ(both.width, 4 + w30 + 5 + w15 + 5);
  EXPECT_EQ(both.height, hudart::Ascent(face) + 6);
  // Each text in its colour: energy on the left, biomass on the right.
  const auto has = [](const Image& img, int x0, int x1, hudart::RGBA c) {
    // Only fully opaque pixels of the exact colour count, so blended glyph edges match neither
    // label colour.
    for (int y = 0; y < img.height; ++y)
      for (int x = x0; x < x1; ++x) {
        const Pixel p = img.At(x, y);
        if (p.a == 255 && p.r == c.R && p.g == c.G && p.b == c.B) return true;
      }
    return false;
  };
  EXPECT_TRUE(has(both, 0, 2 + w30, salvageEnergyColour));
  EXPECT_FALSE(has(both, 0, 2 + w30, salvageBiomassColour));
  EXPECT_TRUE(has(both, 2 + w30 + 5, both.width, salvageBiomassColour));
  EXPECT_FALSE(has(both, 2 + w30 + 5, both.width, salvageEnergyColour));
  const Image bio = salvageLabel(0, 12);
  EXPECT_EQ(bio.width, 4 + hudart::Measure(face, "+12") + 5);
  EXPECT_TRUE(has(bio, 0, bio.width, salvageBiomassColour));
  EXPECT_FALSE(has(bio, 0, bio.width, salvageEnergyColour));

  // A lost Zapper (95/55) floats +28 and +16 on top of its body.
  unit::Unit* z = spawn(UnitType::Zapper, 0, 400, 300);
  const auto [cx, cy] = z->Center();
  const double width = z->Width;
  frame();
  // The frame before this one put the Zapper into the watcher's memory; a unit erased before any
  // frame would never be missed.
  w->Units.erase(z->ID);
  frame();
  EXPECT_GT(deathsSeen(), 0u);
  ASSERT_EQ(dw.floats().size(), 1u);
  const salvageFloat& f = *dw.floats()[0];
  EXPECT_EQ(*f.sp->GetRGBA(), salvageLabel(28, 16));
  EXPECT_EQ(f.x, cx - f.sp->GetRGBA()->width / 2.0);
  EXPECT_EQ(f.y, cy - width / 2 - f.sp->GetRGBA()->height);  // no art here: no lift
  EXPECT_EQ(f.sp->GetLayer(), 25);
}

TEST_F(Deaths, OnlyTheViewersMachinesFloatLabels) {
  seeAround(500, 500, 600);
  struct row {
    UnitType t;
    int owner;
  };
  // The Clanker fails the owner test, while the Mite and the TCell are the viewer's but return no
  // salvage. The area is revealed because the enemy's burst needs a visible cell.
  for (const row& r : {row{UnitType::Clanker, 1}, row{UnitType::Mite, 0}, row{UnitType::TCell, 0}}) {
    unit::Unit* u = spawn(r.t, r.owner, 300, 300);
    frame();
    const size_t before = deathsSeen();
    u->Alive = false;  // dead, still in the map for this step
    frame();
    EXPECT_GT(deathsSeen(), before) << unit::String(r.t);
    EXPECT_TRUE(dw.floats().empty()) << unit::String(r.t);
    w->Units.erase(u->ID);
  }
}

TEST_F(Deaths, AMachineBeingDigestedFloatsNothing) {
  unit::Unit* prey = spawn(UnitType::Clanker, 0, 300, 300);
  unit::Unit* eater = spawn(UnitType::Phagocyte, 1, 340, 300);
  frame();
  // Prey is matched by type and owner, not by ID. Setting the gut after the first frame is early
  // enough, since guts are gathered when the loss is handled.
  eater->Gut = unit::Gut{UnitType::Clanker, 0, 200, 10, 10};
  const uint64_t id = prey->ID;
  w->Units.erase(id);
  const size_t before = deathsSeen();
  frame();
  EXPECT_GT(deathsSeen(), before);
  EXPECT_TRUE(dw.floats().empty());
}

TEST_F(Deaths, NoWorldOrNoRendererChangesNothing) {
  unit::Unit* u = spawn(UnitType::Clanker, 0, 300, 300);
  frame();
  w->Units.erase(u->ID);
  frame();
  ASSERT_EQ(dw.floats().size(), 1u);
  const double y = dw.floats()[0]->sp->Y();
  // Had either call reached the label step, half a second would have lifted the label by 28 * 0.5
  // / 1.6 = 8.75 pixels.
  wall += 0.5;
  dw.Sync(nullptr, s.fxr.get());
  dw.Sync(w.get(), nullptr);
  EXPECT_EQ(dw.floats()[0]->sp->Y(), y);
  EXPECT_EQ(dw.floats()[0]->sp->Opacity(), 256u);
}

TEST_F(Deaths, LabelsRiseAndFade) {
  dw.floatLabel(std::make_shared<const Image>(salvageLabel(30, 0)), wall, 300, 200);
  const double y0 = dw.floats()[0]->y;
  // Keeps the sprite alive after the watcher drops its float, so that its layer can still be
  // checked at the end.
  const auto sp = dw.floats()[0]->sp;
  struct row {
    double t;
    uint32_t opacity;
  };
  const double born = wall;
  // Opacity is 3 * (1 - t / 1.6), capped at 1 and scaled to 256, so fading starts after two thirds
  // of the life. At 1.2 s that gives 3 * 0.25 = 0.75, or 192; at 1.5 s 3 * 0.0625 = 0.1875, or 48.
  for (const row& r : {row{0.4, 256}, row{1.0667, 256}, row{1.2, 192}, row{1.5, 48}}) {
    dw.advance(born + r.t);
    ASSERT_EQ(dw.floats().size(), 1u) << r.t;
    EXPECT_EQ(sp->Opacity(), r.opacity) << r.t;
    EXPECT_NEAR(sp->Y(), y0 - 28 * r.t / 1.6, 1) << r.t;  // published whole pixel by whole pixel
  }
  dw.advance(born + 1.6);
  EXPECT_TRUE(dw.floats().empty());
  EXPECT_EQ(sp->GetLayer(), gr::UndrawLayer);
}

// ---- what the viewer may see ------------------------------------------------------------------------

TEST_F(Deaths, LocallyADeathUnderTheFogShowsNothing) {
  seeAround(300, 300, 100);
  unit::Unit* seen = spawn(UnitType::Mite, 1, 300, 300);
  unit::Unit* hidden = spawn(UnitType::Mite, 1, 1500, 1500);
  frame();
  // The loss is forgotten in the very frame it is found, so revealing the place later would not
  // bring the burst back.
  w->Units.erase(hidden->ID);
  frame();
  EXPECT_EQ(deathsSeen(), 0u);
  w->Units.erase(seen->ID);
  frame();
  EXPECT_GT(deathsSeen(), 0u);
}

TEST_F(Deaths, WithoutAViewerEveryLossBursts) {
  // With -1 the fog is not consulted, and no owner equals the viewer, so the burst ends before any
  // label.
  dw.SetViewer(-1);
  unit::Unit* u = spawn(UnitType::Clanker, 1, 1500, 1500);
  frame();
  w->Units.erase(u->ID);
  frame();
  EXPECT_GT(deathsSeen(), 0u);
  EXPECT_TRUE(dw.floats().empty());
}

struct MirrorDeaths : Deaths {
  void SetUp() override {
    Deaths::SetUp();
    dw.SetMirror(true);
    seeAround(400, 400, 200);
  }
  const combatscene::Scene& scene() const { return s; }
};

TEST_F(MirrorDeaths, WalkingOutOfSightShowsNothing) {
  // A Clanker at the edge of sight steps into the fog and drops out of the mirror.
  unit::Unit* u = spawn(UnitType::Clanker, 1, 610, 380);
  // The two checks put the edge of sight within 40 pixels of the centre. After the hold, one of
  // the nine points the Clanker could have reached lies in fog, which is enough to forget it.
  ASSERT_TRUE(w->Fog->Grid(0).IsVisible(u->Center().first, u->Center().second));
  ASSERT_FALSE(w->Fog->Grid(0).IsVisible(u->Center().first + 40, u->Center().second));
  frame();
  w->Units.erase(u->ID);
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(deathsSeen(), 0u);
  EXPECT_TRUE(dw.held().empty());
}

TEST_F(MirrorDeaths, ReCloakingShowsNothing) {
  unit::Unit* u = spawn(UnitType::Bugbot, 1, 400, 400);
  frame();
  w->Units.erase(u->ID);
  frame();
  EXPECT_EQ(dw.held().size(), 1u);
  // Thirty frames are 0.5 s, twice the hold. The whole neighbourhood is in sight, but a type that
  // can hide is dropped without looking at it.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(deathsSeen(), 0u);
  EXPECT_TRUE(dw.held().empty());
}

TEST_F(MirrorDeaths, AKillInSightBurstsWhenItsEventArrivesLate) {
  unit::Unit* u = spawn(UnitType::Bugbot, 1, 400, 400);
  frame();
  const uint64_t id = u->ID;
  w->Units.erase(id);
  for (int i = 0; i < 12; ++i) frame();  // 0.2 s
  EXPECT_EQ(deathsSeen(), 0u);
  const state::CombatEvent ev[] = {state::MakeCombatEvent(77, id)};
  // The event names the lost unit as its target and comes before the 0.25 s hold ends. It alone
  // causes the burst, as this type is otherwise forgotten.
  s.fxr->HandleEvents(ev, {}, {}, {});
  frame();
  EXPECT_GT(deathsSeen(), 0u);
  EXPECT_TRUE(dw.held().empty());
}

TEST_F(MirrorDeaths, AMachineThatCannotHideBurstsAfterTheHold) {
  unit::Unit* u = spawn(UnitType::Clanker, 1, 400, 400);
  frame();
  w->Units.erase(u->ID);
  // The first of these frames starts the hold at 0, so 14 frames make 13/60 = 0.217 s. Four more
  // reach 17/60 = 0.283 s, past the limit. The reach is capped at 64 pixels, at most 90.5 on a
  // diagonal, well inside the revealed circle of 200.
  for (int i = 0; i < 14; ++i) frame();  // 0.22 s after it vanished
  EXPECT_EQ(deathsSeen(), 0u);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_GT(deathsSeen(), 0u);
}

TEST_F(MirrorDeaths, OneThatComesBackIsWatchedAgain) {
  unit::Unit* u = spawn(UnitType::Bugbot, 1, 400, 400);
  const unit::Unit copy = *u;
  frame();
  w->Units.erase(u->ID);
  frame();
  // The same ID alive again cancels the hold, and the same Sync remembers the unit anew, so a
  // later loss would be noticed.
  w->Units.emplace(copy.ID, copy);
  frame();
  EXPECT_TRUE(dw.held().empty());
  EXPECT_EQ(dw.last().count(copy.ID), 1u);
  EXPECT_EQ(deathsSeen(), 0u);
}

}  // namespace
}  // namespace corv::renderer
