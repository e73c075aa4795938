// A scripted four-player skirmish on Four Chambers, watched from the Vavuzoviv player's seat for
// 45 s of game time through every renderer, the effects, the HUD and the overlays. It writes a
// picture every 0.5 s (960 × 540) and eight full-size key frames into review/skirmish/ in the build
// folder for a person to look through, and checks what a glance would: two runs draw the same
// bytes, no picture is one flat colour, the HUD's panels are painted, unit bodies show where the
// world has them and nothing shows of an enemy hidden by the fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/fog/fog.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/renderer/startup.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/engine/ui/rail.h"
#include "tests/framedriver/driver.h"

namespace corv::framedriver {
namespace {

namespace gr = grevel::render;
using building::BuildingType;
using command::CommandType;
using unit::UnitType;

constexpr int kViewer = 0;
constexpr int64_t kSeed = 4646;
constexpr int kFrames = 45 * 60;  // 45 s at 60 frames a second

// Half-size copy: each pixel the mean of a 2 × 2 block.
Image halve(const Image& src) {
  Image out(src.width / 2, src.height / 2);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      unsigned s[4] = {0, 0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const gr::Pixel p = src.At(2 * x + i, 2 * y + j);
          s[0] += p.r;
          s[1] += p.g;
          s[2] += p.b;
          s[3] += p.a;
        }
      const auto q = [&](int c) { return static_cast<uint8_t>(s[c] / 4); };
      out.Set(x, y, {q(0), q(1), q(2), q(3)});
    }
  return out;
}

void writePNG(const Image& img, const std::string& path) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const gr::Color c = gr::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  EXPECT_TRUE(base::WritePNG(path, img.width, img.height, px.data()).ok()) << path;
}

uint64_t hashOf(const Image& img) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : img.pix) h = (h ^ b) * 1099511628211ull;
  return h ^ (static_cast<uint64_t>(img.width) << 32 | static_cast<uint32_t>(img.height));
}

bool oneColour(const Image& img) {
  const gr::Pixel first = img.At(0, 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != first) return false;
  return true;
}

// How many distinct pixels the rectangle holds (clipped to the picture), up to 64.
int variety(const Image& img, int x0, int y0, int x1, int y1) {
  std::vector<gr::Pixel> seen;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      const gr::Pixel p = img.At(x, y);
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
      if (seen.size() >= 64) return 64;
    }
  return static_cast<int>(seen.size());
}

// Pixels of the rectangle in the hue of a team colour: the viewer's blue (slot 0) or the first
// rival's orange (slot 1), as team paint shows them.
int teamPixels(const Image& img, int owner, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
      const gr::Color c = gr::Unpremultiply(img.At(x, y));
      const int r = c.r, g = c.g, b = c.b;
      if (owner == 0 && b > 140 && b > r + 70 && b > g + 30) ++n;
      if (owner == 1 && r > 170 && r > g + 60 && g > b + 40) ++n;
    }
  return n;
}

struct Probe {
  int frame = 0;
  std::vector<uint64_t> own;     // the viewer's units in view
  std::vector<uint64_t> rivals;  // visible rival units in view (slot 1)
  uint64_t hidden = 0;           // a rival under the fog, in view
};

struct Outcome {
  std::vector<uint64_t> hashes;  // of every picture taken, in order
  int flat = 0;                  // pictures of one colour
  int ownProbed = 0;             // key frames whose own units were probed
  int hiddenProbed = 0;          // key frames with the hidden rival in view
  std::vector<std::string> failures;
};

// The armies: every weapon kind of each faction, around the staging point.
struct Army {
  int owner;
  double x, y;
  std::vector<UnitType> types;
};

Outcome play(bool write) {
  Outcome run;
  const mapgen::Map m = mapgen::Build("Four Chambers", kSeed);
  using unit::Race;
  const std::vector<Race> races = {Race::Vavuzoviv, Race::Rivuziva, Race::RirudiViruzezo, Race::Rivuziva};
  auto world = mapgen::NewMatch(m, kSeed, races);
  EXPECT_TRUE(world);
  if (!world) return run;
  world::World& w = *world;

  Driver d(std::move(world), kViewer, unit::Race::Vavuzoviv, 1920, 1080);
  const double bx = m.Starts[kViewer][0], by = m.Starts[kViewer][1];
  const auto centreOn = [&](double x, double y) {
    d.camX = std::clamp(static_cast<int>(x) - 960, 0, m.W - 1920);
    d.camY = std::clamp(static_cast<int>(y) - 540, 0, m.H - 1080);
  };
  centreOn(bx + 500, by + 300);

  // Structures rising at every base: construction pictures, the Web Trap's platform, power fields,
  // goo and silk.
  std::map<int, std::vector<BuildingType>> rising = {
      {0, {BuildingType::BatteryBank, BuildingType::AssemblyLine, BuildingType::BatteryBank}},
      {1, {BuildingType::SilkMill, BuildingType::WebTrap}},
      {2, {BuildingType::StemCellCluster, BuildingType::CapillaryHub}},
      {3, {BuildingType::SilkMill, BuildingType::CocoonCluster}},
  };
  uint64_t viewerFoundry = 0;
  for (const auto& [id, b] : w.Buildings)
    if (b.OwnerID == kViewer && building::IsHQ(b.Type)) viewerFoundry = id;
  for (auto& [p, list] : rising) {
    const double sx = m.Starts[p][0], sy = m.Starts[p][1];
    const double dx = sx < m.W / 2 ? 1 : -1, dy = sy < m.H / 2 ? 1 : -1;
    for (size_t i = 0; i < list.size(); ++i) {
      const double x = sx + dx * (380 + 190 * i), y = sy + dy * (260 + 60 * i);
      building::Building* b = w.SpawnBuilding(list[i], p, x, y);
      EXPECT_TRUE(b) << p << " " << i;
      if (b && list[i] == BuildingType::WebTrap) w.CompleteBuilding(b);
      if (b && list[i] == BuildingType::BatteryBank && i == 0) w.CompleteBuilding(b);
    }
  }

  // The armies meet north of the middle chamber's clump.
  const double fx = m.W / 2.0, fy = m.H / 2.0 - 520;
  const std::vector<Army> armies = {
      {0,
       fx - 620,
       fy + 40,
       {UnitType::Clanker, UnitType::Clanker, UnitType::Clanker, UnitType::Buzzer, UnitType::Buzzer,
        UnitType::Zapper, UnitType::Zapper, UnitType::Bugbot, UnitType::CtrlAltDelete, UnitType::Overclocked,
        UnitType::Mainframe, UnitType::GreyGoo}},
      {1,
       fx + 620,
       fy - 40,
       {UnitType::Spiderling, UnitType::Spiderling, UnitType::Spinnerette, UnitType::Spinnerette,
        UnitType::Fangboi, UnitType::Fangboi, UnitType::Widow, UnitType::DaddyLongLegs, UnitType::TrapDoor}},
      {2,
       fx - 80,
       fy + 380,
       {UnitType::Phagocyte, UnitType::TCell, UnitType::TCell, UnitType::Macrophage, UnitType::Macrophage,
        UnitType::Neutrophil, UnitType::Dendritic, UnitType::BCell, UnitType::MastCell,
        UnitType::Erythrocyte}},
      {3,
       fx + 80,
       fy - 420,
       {UnitType::BroodMother, UnitType::TickRider, UnitType::Tardigrade, UnitType::Spiderling,
        UnitType::Spiderling}},
  };
  std::map<int, std::vector<uint64_t>> army;
  std::map<UnitType, uint64_t> first;
  for (const Army& a : armies)
    for (size_t i = 0; i < a.types.size(); ++i) {
      unit::Unit* u = w.SpawnUnit(a.types[i], a.owner, a.x + 46.0 * (i % 4) - 70, a.y + 46.0 * (i / 4) - 50);
      EXPECT_TRUE(u);
      if (!u) continue;
      // A spawned unit takes its supply from the caller, as a trained one would.
      w.EnsurePlayer(a.owner).CurrentSupply += unit::StatsFor(a.types[i]).Supply;
      army[a.owner].push_back(u->ID);
      first.try_emplace(a.types[i], u->ID);
    }
  // A rival scout standing in the fog at the edge of the viewer's first view.
  unit::Unit* scout = w.SpawnUnit(UnitType::Fangboi, 1, bx + 1150, by + 150);
  const uint64_t scoutID = scout ? scout->ID : 0;
  if (scout) w.EnsurePlayer(1).CurrentSupply += unit::StatsFor(UnitType::Fangboi).Supply;
  command::Command hold;
  hold.Type = CommandType::HoldPosition;
  if (scout) w.SetCommand(scoutID, hold);

  const auto order = [&](uint64_t id, CommandType t, double x, double y, bool queued) {
    command::Command c;
    c.Type = t;
    c.TargetX = x;
    c.TargetY = y;
    if (queued) {
      w.QueueCommand(id, c);
    } else {
      w.SetCommand(id, c);
    }
  };
  // Everyone but the viewer marches on the meeting point at once.
  for (int p = 1; p < 4; ++p)
    for (uint64_t id : army[p]) order(id, CommandType::AttackMove, fx, fy, false);

  std::vector<uint64_t> workers;
  for (const auto& [id, u] : w.Units)
    if (u.OwnerID == kViewer && unit::IsWorker(u.Type)) workers.push_back(id);
  d.Player().AssignGroup(1, army[0]);
  d.Player().AssignGroup(2, workers);
  d.Player().Select(workers);
  d.rail = ui::PadTo(ui::CommandCard(), 15);

  std::filesystem::create_directories("review/skirmish");
  const std::vector<int> keys = {3 * 60, 10 * 60, 15 * 60, 21 * 60, 27 * 60, 33 * 60, 37 * 60, 44 * 60 + 30};
  std::vector<Probe> probes;
  Image frame;
  for (int f = 0; f < kFrames; ++f) {
    const double t = f / 60.0;
    const auto at = [&](double s) { return f == static_cast<int>(std::lround(s * 60)); };

    // ---- the script, through the model's own calls and the viewer's seat ----
    if (at(1)) d.Notify("Workers gathering");
    if (at(4)) {
      // The army's orders: an attack-move into the fight and a queued route behind it.
      for (uint64_t id : army[0]) order(id, CommandType::AttackMove, fx - 60, fy, false);
      const uint64_t zap = first[UnitType::Zapper];
      order(zap, CommandType::Move, fx - 400, fy + 160, false);
      order(zap, CommandType::AttackMove, fx - 200, fy + 220, true);
      order(zap, CommandType::Patrol, fx - 100, fy + 60, true);
      d.feedback.push_back({CommandType::AttackMove, false, fx - 60, fy});
      d.Player().Select(army[0]);
      d.rail = ui::PadTo(ui::CommandCard(), 15);
    }
    if (at(6)) centreOn(fx - 200, fy + 60);
    if (at(7)) {
      order(first[UnitType::CtrlAltDelete], CommandType::HoldPosition, 0, 0, false);  // stands and braces
      order(first[UnitType::Mainframe], CommandType::HoldPosition, 0, 0, false);
    }
    if (at(9)) {
      const uint64_t oc = first[UnitType::Overclocked];
      EXPECT_TRUE(w.UseAbility(0, oc, 0, w.Units.at(oc).X, w.Units.at(oc).Y)) << "overclock";
      d.Notify("Overclock engaged");
    }
    if (at(11) && w.Units.count(first[UnitType::Spinnerette])) {
      const unit::Unit& s = w.Units.at(first[UnitType::Spinnerette]);
      EXPECT_TRUE(w.UseAbility(1, s.ID, 0, s.X - 60, s.Y + 20)) << "canopy";
    }
    if (at(12) && w.Units.count(first[UnitType::BCell])) {
      const unit::Unit& b = w.Units.at(first[UnitType::BCell]);
      EXPECT_TRUE(w.UseAbility(2, b.ID, 0, b.X, b.Y)) << "blast";
    }
    if (at(13) && w.Units.count(first[UnitType::Dendritic])) {
      const unit::Unit& dc = w.Units.at(first[UnitType::Dendritic]);
      EXPECT_TRUE(w.UseAbility(2, dc.ID, 0, dc.X + 40, dc.Y - 80)) << "mark";
    }
    if (at(14)) {
      // The rival's Erythrocyte, selected: its card and its oxygen ring.
      if (w.Units.count(first[UnitType::Erythrocyte])) {
        const std::vector<uint64_t> one{first[UnitType::Erythrocyte]};
        d.Player().Select(one);
      }
      d.rail.clear();
    }
    if (at(18)) {
      // A single machine of the viewer's, then the Foundry with its card and a tooltip.
      for (uint64_t id : army[0])
        if (w.Units.count(id)) {
          const std::vector<uint64_t> one{id};
          d.Player().Select(one);
          break;
        }
      d.rail = ui::PadTo(ui::CommandCard(), 15);
    }
    if (at(20)) {
      d.Ping(fx + 400, fy - 300);
      d.Notify("Under attack: a rival army nears");
    }
    if (at(21)) {
      // A placement ghost beside the fight, then an ability ring.
      const std::vector<uint64_t> foundry{viewerFoundry};
      d.Player().Select(foundry);
      d.rail = ui::PadTo(ui::RailActions(unit::Race::Vavuzoviv, BuildingType::Foundry, true), 15);
      const auto slot = d.SlotCentre(0);
      d.cursorX = slot[0];
      d.cursorY = slot[1];
      d.ghost = Ghost{BuildingType::Firewall, fx - 520, fy + 260, true};
    }
    if (at(24)) {
      d.ghost.reset();
      d.ring = AbilityRing{fx + 40, fy - 40, 120};
      d.Player().Select(army[0]);
      d.rail = ui::PadTo(ui::CommandCard(), 15);
      for (size_t i = 0; i < d.rail.size(); ++i)
        if (d.rail[i].Kind == ui::RailOrder && d.rail[i].Order == ui::OrderAttack)
          d.armed = static_cast<int>(i);
    }
    if (at(28)) {
      d.ring.reset();
      d.armed = -1;
      d.cursorX = 900;
      d.cursorY = 400;
      // Back home, a finished Battery Bank is sold and falls in bursts.
      for (const auto& [id, b] : w.Buildings)
        if (b.OwnerID == kViewer && b.Type == BuildingType::BatteryBank && b.IsComplete()) {
          centreOn(b.X + 200, b.Y);
          EXPECT_TRUE(w.SellBuilding(kViewer, id)) << "sell";
          break;
        }
    }
    if (at(31)) centreOn(fx - 200, fy + 60);
    if (at(35)) d.Notify("Research complete");
    if (at(36)) d.ToggleHelp();
    if (at(38.5)) {
      d.ToggleHelp();
      hud::MenuView v;
      v.Title = "Paused";
      v.Subtitle = "Four Chambers";
      v.Rows = {{"Resume", "", "Esc", "Back to the match", false, false},
                {"Save Game", "", "", "Save the match to a slot", false, false},
                {"Load Game", "", "", "Load a saved match", false, false},
                {"Options", "", "", "Sound, controls and display", false, false},
                {"Quit to Menu", "", "", "Leave the match", false, true}};
      v.Focus = 0;
      v.Footer = "Game paused";
      d.ShowMenu(v);
    }
    if (at(41)) {
      d.HideMenu();
      d.Victory("Victory!", "Every rival structure has fallen");
    }
    if (at(43)) {
      d.Victory("", "");  // the banner gives way to the score screen
      hud::ScoreView v;
      v.Title = "Victory";
      v.Subtitle = "Four Chambers, 45 s";
      for (int p = 0; p < 4; ++p) {
        v.Columns.push_back(p == kViewer ? "You" : "Rival " + std::to_string(p));
        const gr::Color c = renderer::PlayerColor(p);
        v.Colours.push_back({c.r, c.g, c.b, c.a});
      }
      using S = world::PlayerStats;
      const std::vector<std::pair<std::string, int S::*>> rows = {{"Units trained", &S::UnitsTrained},
                                                                  {"Units lost", &S::UnitsLost},
                                                                  {"Structures built", &S::StructuresBuilt},
                                                                  {"Resources gathered", &S::Gathered},
                                                                  {"Largest army", &S::PeakArmy}};
      for (const auto& [label, field] : rows) {
        hud::ScoreRow r;
        r.Label = label;
        r.Fewer = field == &S::UnitsLost;
        for (int p = 0; p < 4; ++p) r.Values.push_back(w.StatsFor(p).first.*field);
        v.Rows.push_back(r);
      }
      v.Footer = "Press any key";
      d.ShowScore(v);
    }

    // ---- the frame; a picture every third frame, taken after the ground has settled ----
    const bool half = f % 30 == 29;
    const bool key = std::find(keys.begin(), keys.end(), f) != keys.end();
    if (half || key) d.Settle();
    // The game menu pauses the match: the world stands while it is open.
    const bool paused = t >= 38.5 && t < 41;
    if (paused) {
      d.FrameOnly();
    } else {
      d.Frame();
    }
    if (f % 3 != 2 && !key) continue;
    if (half || key) d.Settle();
    d.Draw(frame);
    if (!half && !key) continue;
    run.hashes.push_back(hashOf(frame));
    run.flat += oneColour(frame);
    if (write) {
      char name[96];
      if (half) {
        std::snprintf(name, sizeof name, "review/skirmish/frame_%03d.png", f / 30);
        writePNG(halve(frame), name);
      }
      if (key) {
        const int k = static_cast<int>(std::find(keys.begin(), keys.end(), f) - keys.begin());
        std::snprintf(name, sizeof name, "review/skirmish/key_%d_%02ds.png", k, static_cast<int>(t));
        writePNG(frame, name);
      }
    }
    if (!key || !write) continue;

    // ---- what a glance confirms on the key frames ----
    const hud::hudLayout& l = d.HudLayout();
    const auto rectVariety = [&](const hud::Rect& r) {
      return variety(frame, r.Min.X, r.Min.Y, r.Max.X, r.Max.Y);
    };
    if (f < 36 * 60) {
      if (rectVariety(l.sel) < 8) run.failures.push_back("selection panel blank at " + std::to_string(f));
      if (rectVariety(l.cardScreen) < 8) run.failures.push_back("card blank at " + std::to_string(f));
      if (variety(frame, l.minimapX, l.minimapY, l.minimapX + l.minimapSize, l.minimapY + l.minimapSize) < 8)
        run.failures.push_back("minimap blank at " + std::to_string(f));
      if (rectVariety(l.res) < 8) run.failures.push_back("resource tab blank at " + std::to_string(f));
    }
    // Unit bodies: the viewer's units in the playfield show team paint; a rival hidden by the fog
    // shows none, and a visible one does.
    const auto screenRect = [&](const unit::Unit& u, int& x0, int& y0, int& x1, int& y1) {
      x0 = static_cast<int>(u.X) - d.camX;
      y0 = static_cast<int>(u.Y) - d.camY;
      x1 = x0 + static_cast<int>(u.Width);
      y1 = y0 + static_cast<int>(u.Height);
      return x0 >= 0 && y0 >= 0 && x1 < 1920 && y1 < l.consoleY;
    };
    int own = 0, ownPainted = 0;
    for (const auto& [id, u] : w.Units) {
      int x0, y0, x1, y1;
      if (!u.Alive || !screenRect(u, x0, y0, x1, y1)) continue;
      if (u.OwnerID == kViewer && !u.Flying) {
        ++own;
        ownPainted += teamPixels(frame, 0, x0, y0, x1, y1) >= 3;
      }
      const int fcx = static_cast<int>(u.X + u.Width / 2) / 32;
      const int fcy = static_cast<int>(u.Y + u.Height / 2) / 32;
      if (id == scoutID && w.Fog->Grid(kViewer).CellState(fcx, fcy) != fog::State::Visible) {
        // The ground beside it, under the same fog, is the reference.
        const int n = teamPixels(frame, 1, x0, y0, x1, y1);
        const int ref = teamPixels(frame, 1, x0 + 3 * (x1 - x0), y0, x1 + 3 * (x1 - x0), y1);
        if (n > ref + 2) run.failures.push_back("hidden rival shows at " + std::to_string(f));
        ++run.hiddenProbed;
      }
    }
    if (f < 36 * 60 && own > 0) ++run.ownProbed;
    if (f < 36 * 60 && own > 0 && ownPainted * 10 < own * 6)
      run.failures.push_back("own units unpainted at " + std::to_string(f) + ": " +
                             std::to_string(ownPainted) + " of " + std::to_string(own));
  }
  return run;
}

TEST(SkirmishReview, FortyFiveSecondsOfFourPlayersRepeatExactly) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  renderer::Init();
  const Outcome first = play(true);
  const Outcome second = play(false);
  EXPECT_EQ(first.hashes.size(), 90u + 8u);
  EXPECT_EQ(first.flat, 0);
  EXPECT_GE(first.ownProbed, 5);
  EXPECT_GE(first.hiddenProbed, 1);
  for (const std::string& f : first.failures) ADD_FAILURE() << f;
  ASSERT_EQ(second.hashes.size(), first.hashes.size());
  for (size_t i = 0; i < first.hashes.size(); ++i)
    EXPECT_EQ(first.hashes[i], second.hashes[i]) << "picture " << i;
  grevel::fileutil::SetAssetFS(nullptr);
}

}  // namespace
}  // namespace corv::framedriver
