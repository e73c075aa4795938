// Review frames of the combat feedback, written into the build folder for a person to look at: a
// scripted 20-second fight on a plain ground between six units of each faction (every weapon
// kind), a Web Trap and a Firewall firing, with ability blasts, order markers, a selected
// machine's queued route, the Foundry's rally flag, a placement ghost, an ability ring, deaths
// and a salvage label, drawn through the unit and building renderers and the effects every
// frame; a picture every 0.25 s ("review/combat_frames/frame_NN.png"). The fight is run twice
// with fake clocks and must draw the same pictures both times.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "embedded_assets.h"
#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/compose_test.h"
#include "internal/engine/renderer/deaths.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/fx_combat.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using building::BuildingType;
using unit::UnitType;

struct Shooter {
  uint64_t id = 0;
  uint64_t target = 0;
  double every = 1;  // seconds between shots
  double phase = 0;
};

// Runs the fight; writes pictures when asked; returns every picture taken.
std::vector<Image> fight(bool write) {
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree, mouseTree;
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [c, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = c;
  ctx->CallerMap = callers.get();
  ctx->Handler = bus.get();
  ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  ctx->CollisionTree = &collisionTree;
  ctx->MouseTree = &mouseTree;
  double wall = 100;
  fx::EffectsFor(ctx, [&wall] { return wall; });  // before any renderer asks for the store
  std::vector<Image> pictures;
  {
    UnitRenderer units(ctx, false);
    units.frameNow = [&wall] { return wall; };
    units.now = [&wall] { return wall; };
    BuildingRenderer structures(ctx);
    structures.frameNow = [&wall] { return wall; };
    FXRenderer fxr(ctx);
    fxr.play = [](audio::SFX) {};
    const auto origin = grevel::timing::TimePoint{};
    fxr.ringClock = [&wall, origin] {
      return origin +
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wall));
    };
    WaypointRenderer lines(ctx);
    GhostRenderer ghost(ctx);
    AbilityCursor ring(ctx);
    DeathWatcher deaths(ctx);
    deaths.now = [&wall] { return wall; };
    const int viewer = 2;
    deaths.SetViewer(viewer);

    auto w = world::NewSized(1400, 900);
    w->Fog->Grid(viewer).RevealCircle(700, 450, 1400);
    std::vector<uint64_t> ids;
    auto add = [&](UnitType t, int owner, double x, double y) {
      unit::Unit* u = w->SpawnUnit(t, owner, x, y);
      EXPECT_TRUE(u);
      ids.push_back(u->ID);
      return u->ID;
    };
    // Rivuziva on the left, Rirudi Viruzezo on the right, the Vavuzoviv (the viewer's) below.
    const uint64_t mite = add(UnitType::Mite, 0, 250, 130);
    const uint64_t spin = add(UnitType::Spinnerette, 0, 140, 200);
    const uint64_t widow = add(UnitType::Widow, 0, 120, 300);
    const uint64_t daddy = add(UnitType::DaddyLongLegs, 0, 60, 120);
    const uint64_t fang = add(UnitType::Fangboi, 0, 280, 250);
    const uint64_t trap = add(UnitType::TrapDoor, 0, 230, 330);
    const uint64_t phago = add(UnitType::Phagocyte, 1, 300, 150);
    const uint64_t tcell = add(UnitType::TCell, 1, 700, 150);
    const uint64_t neutro = add(UnitType::Neutrophil, 1, 680, 260);
    const uint64_t mast = add(UnitType::MastCell, 1, 800, 90);
    const uint64_t macro = add(UnitType::Macrophage, 1, 330, 260);
    const uint64_t wbc = add(UnitType::WhiteBloodCell, 1, 600, 320);
    const uint64_t clank = add(UnitType::Clanker, 2, 270, 330);
    const uint64_t buzz = add(UnitType::Buzzer, 2, 420, 380);
    const uint64_t zap = add(UnitType::Zapper, 2, 520, 400);
    const uint64_t cad = add(UnitType::CtrlAltDelete, 2, 380, 440);
    const uint64_t frame = add(UnitType::Mainframe, 2, 600, 430);
    const uint64_t wrench = add(UnitType::Wrenchling, 2, 640, 310);
    w->Units.at(cad).Braced = true;

    building::Building* webTrap = w->SpawnBuilding(BuildingType::WebTrap, 0, 40, 380);
    building::Building* firewall = w->SpawnBuilding(BuildingType::Firewall, 2, 760, 380);
    building::Building* foundry = w->SpawnBuilding(BuildingType::Foundry, 2, 760, 500);
    for (building::Building* b : {webTrap, firewall, foundry}) w->CompleteBuilding(b);
    const uint64_t trapID = webTrap->ID, wallID = firewall->ID, foundryID = foundry->ID;
    w->SetRallyPoint(viewer, foundryID, 640, 560);

    // The selected Zapper walks a queued route.
    command::Command mv;
    mv.Type = command::CommandType::Move;
    mv.TargetX = 330;
    mv.TargetY = 470;
    w->SetCommand(zap, mv);
    mv.TargetX = 460;
    mv.TargetY = 520;
    w->QueueCommand(zap, mv);
    mv.Type = command::CommandType::AttackMove;
    mv.TargetX = 620;
    mv.TargetY = 250;
    w->QueueCommand(zap, mv);
    mv.Type = command::CommandType::Patrol;
    mv.TargetX = 700;
    mv.TargetY = 470;
    w->QueueCommand(zap, mv);
    const std::vector<uint64_t> selected{zap, foundryID};
    const Selection sel{{zap, true}};

    const std::vector<Shooter> shooters = {
        {mite, phago, 0.5, 0.0},   {spin, tcell, 0.8, 0.1},   {widow, wbc, 1.0, 0.2},
        {daddy, mast, 2.6, 0.3},   {fang, macro, 1.0, 0.4},   {trap, clank, 1.2, 0.5},
        {phago, mite, 0.8, 0.05},  {tcell, buzz, 0.7, 0.15},  {neutro, wrench, 0.5, 0.25},
        {mast, cad, 2.5, 0.35},    {macro, fang, 1.5, 0.45},  {wbc, zap, 0.8, 0.55},
        {clank, trap, 1.2, 0.12},  {buzz, tcell, 0.6, 0.22},  {zap, neutro, 0.9, 0.32},
        {cad, daddy, 4.0, 0.42},   {frame, wbc, 1.0, 0.52},   {wrench, neutro, 0.5, 0.62},
        {trapID, clank, 1.3, 0.7}, {wallID, macro, 0.8, 0.8},
    };
    // Who falls, and when: an enemy bug, a machine of the viewer's, a cell.
    const std::vector<std::pair<double, uint64_t>> falls = {{6.0, mite}, {9.0, clank}, {13.0, phago}};

    std::filesystem::create_directories("review/combat_frames");
    const double dt = 1.0 / 60;
    std::vector<state::CombatEvent> events;
    std::vector<bool> glancing;
    for (int f = 0; f < 20 * 60; ++f) {
      const double t = f * dt;
      wall += dt;
      // The world: the Zapper walks its route's first leg; the fallen leave.
      unit::Unit& z = w->Units.at(zap);
      if (t < 6) z.Move(z.X - 0.5, z.Y + 0.3);
      for (const auto& [when, id] : falls)
        if (t >= when && t - dt < when) w->Units.erase(id);
      events.clear();
      glancing.clear();
      for (const Shooter& s : shooters) {
        if (!w->Units.count(s.id) && !w->Buildings.count(s.id)) continue;
        if (!w->Units.count(s.target)) continue;
        const double k = (t - s.phase) / s.every;
        if (k < 0 || std::floor(k) == std::floor(k - dt / s.every)) continue;
        events.push_back(state::MakeCombatEvent(s.id, s.target));
        glancing.push_back(events.size() % 5 == 0);
      }

      // Inside what would be the world read.
      std::vector<network::InterpolatedUnit> list;
      for (const auto& [id, u] : w->Units)
        list.push_back(
            {static_cast<uint16_t>(id & 0xFFFF), static_cast<uint16_t>(u.Type), u.X, u.Y, u.HP, 0});
      units.SyncInterpolated(list, sel, w->Units);
      structures.Sync(w->Buildings, sel);
      lines.Sync(w.get(), selected, viewer);
      deaths.Sync(w.get(), &fxr);

      // Outside it.
      fxr.Update(dt);
      fxr.SetGlancing(glancing);
      fxr.HandleEvents(events, units.GetEntities(), structures.GetEntities(), units.UnitTypes());
      if (f % 300 == 150) fxr.Blast(Premultiply(PlayerColor(1 + (f / 300) % 2)), 520, 230, 70);
      if (f % 120 == 30)
        fxr.ShowCommand(static_cast<command::CommandType>((f / 120) % 8), f % 480 == 270, 480, 300);
      ghost.Update(BuildingType::BatteryBank, 0, 0, t < 10, 890 + 20 * std::sin(t), 250);
      ring.Show(0, 0, 180 + 30 * std::cos(t / 2), 560, 40 + 20 * std::sin(t));

      Image img(960, 620);
      img.Fill({62, 40, 48, 255});
      ctx->DrawStack->PreDraw();
      ctx->DrawStack->DrawToScreen(img, {0, 0}, 960, 620);
      if (f % 15 == 0) {
        if (write) {
          char name[64];
          std::snprintf(name, sizeof name, "review/combat_frames/frame_%02d.png", f / 15);
          EXPECT_TRUE(compose::write(name, img));
        }
        pictures.push_back(std::move(img));
      }
    }
  }
  cancel();
  return pictures;
}

TEST(CombatReview, ATwentySecondFightRepeatsExactly) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  resetUnitArtCache();
  resetBuildingArtCache();
  const std::vector<Image> first = fight(true);
  const std::vector<Image> second = fight(false);
  ASSERT_EQ(first.size(), 80u);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i] == second[i]) << "picture " << i;
  grevel::fileutil::SetAssetFS(nullptr);
  resetUnitArtCache();
  resetBuildingArtCache();
}

}  // namespace
}  // namespace corv::renderer
