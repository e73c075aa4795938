// Files the game writes always load: a four-player fight with every unit and structure of every
// faction, every upgrade researched to its last level, flyers, capitals and braced machines, saved
// and loaded again while it runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/save/save.h"
#include "internal/storage/storage.h"

namespace corv::save {
namespace {

namespace fs = std::filesystem;

constexpr double kDt = 0.05;
constexpr int kSteps = 1200;     // a minute of game time
constexpr int kSaveEvery = 150;  // steps between save-and-load checks

std::unique_ptr<world::World> fight() {
  const std::array<unit::Race, 4> races = {unit::Race::Rivuziva, unit::Race::RirudiViruzezo,
                                           unit::Race::Vavuzoviv, unit::Race::Vavuzoviv};
  const mapgen::Map map = mapgen::Build("Four Chambers", 7);
  std::unique_ptr<world::World> w = mapgen::NewMatch(map, 7, races);
  const double cx = map.W / 2.0, cy = map.H / 2.0;
  for (int p = 0; p < 4; ++p) {
    upgrade::Levels& lv = w->Upgrades[p];
    for (const upgrade::UpgradeType k : upgrade::All()) lv[k].Level = upgrade::DefinitionFor(k)->MaxLevel;
    resource::PlayerResources& r = w->EnsurePlayer(p);
    r.Energy = r.Biomass = 100000;
    r.MaxSupply = 1000;
    // Every structure of every faction in rows behind the start point, towards the centre.
    const double sx = map.Starts[p][0], sy = map.Starts[p][1];
    const double dx = sx < cx ? 1 : -1, dy = sy < cy ? 1 : -1;
    for (int t = 0; t < building::NumBuildingTypes; ++t) {
      const double x = sx + dx * (250 + 130 * (t % 6)), y = sy + dy * (250 + 130 * (t / 6));
      w->CompleteBuilding(w->SpawnBuilding(building::BuildingType(t), p, x, y));
    }
    // Every unit type, capitals and flyers included, close to the centre, all marching on it.
    for (int t = 0; t < unit::NumUnitTypes; ++t) {
      const double x = cx - dx * (120 + 30 * (t % 6)), y = cy - dy * (120 + 30 * (t / 6));
      unit::Unit* u = w->SpawnUnit(unit::UnitType(t), p, x, y);
      command::Command c;
      c.Type = command::CommandType::AttackMove;
      c.TargetX = cx;
      c.TargetY = cy;
      c.OriginX = u->X;
      c.OriginY = u->Y;
      w->SetCommand(u->ID, c);
    }
  }
  w->Restore();
  return w;
}

TEST(SaveRoundTrip, ALongFourPlayerFightAlwaysLoads) {
  std::string tmpl = (fs::temp_directory_path() / "corv-save-slow-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  std::unique_ptr<world::World> w = fight();
  bool braced = false, upgradedRange = false, flyer = false;
  for (int step = 1; step <= kSteps; ++step) {
    w->Tick(kDt);
    for (const auto& entry : w->Units) {
      const unit::Unit& u = entry.second;
      braced = braced || u.Braced;
      upgradedRange = upgradedRange || u.Range > unit::StatsFor(u.Type).AttackRange;
      flyer = flyer || u.Flying;
    }
    if (step % kSaveEvery != 0) continue;
    SCOPED_TRACE("after step " + std::to_string(step));
    Snapshot s;
    s.Label = "Quicksave";
    s.World = std::move(w);
    const std::string path = JoinPath(dir, "quicksave.json");
    ASSERT_TRUE(SaveSnapshot(s, path).ok());
    auto back = LoadSnapshot(path);
    ASSERT_TRUE(back.ok()) << back.error().Message();
    // The loaded world writes the very same file.
    auto again = Encode(*back);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *storage::ReadFile(path));
    // Play on from the loaded world, as a quickload would.
    w = std::move(back->World);
  }
  EXPECT_TRUE(braced) << "no machine braced: the fight did not test the brace range";
  EXPECT_TRUE(upgradedRange);
  EXPECT_TRUE(flyer);
  EXPECT_GT(w->Units.size(), 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corv::save
