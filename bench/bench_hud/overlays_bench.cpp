// The full-screen overlays repainted at 1920 × 1080 with their box frames, plates and icons
// already cached: what a change of the view costs the frame that makes it.
#include "bench/baseline.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/help.h"
#include "internal/engine/hud/menu.h"
#include "internal/engine/hud/score.h"

namespace {

using namespace corv;
using building::BuildingType;

// Each call makes a new stack, so no two overlays share one.
std::shared_ptr<grevel::render::DrawStack> stack() {
  return grevel::render::NewDrawStack(draw::NewDrawStack());
}

hud::MenuView pauseMenu() {
  hud::MenuView v;
  v.Title = "Paused";
  v.Subtitle = "Aortic Ring  ·  14:32";
  for (const char* label :
       {"Resume", "Options", "Help", "Quicksave", "Quickload", "Export replay", "Restart"})
    v.Rows.push_back({label, "", "", "", false, false});
  // Goes in after Resume, which gives eight rows and moves Options to index 2. Restart stays last,
  // so back() below still marks it, and a Focus of 1 lands on this row, the one with a value and a
  // description.
  v.Rows.insert(v.Rows.begin() + 1, {"Game speed", "Normal", "", "How fast the match runs.", false, false});
  v.Rows.back().Warn = true;
  v.Focus = 1;
  v.Footer = "Enter  select     Esc  resume";
  return v;
}

void BM_GameMenuRepaint(benchmark::State& state) {
  hud::GameMenu menu(unit::Race::RirudiViruzezo, stack());
  const hud::MenuView v = pauseMenu();
  // Size and view stay fixed, so the geometry is worked out once and its cost stays out of the
  // timing.
  const hud::menuGeom g = hud::menuGeomFor(1920, 1080, 1, v);
  hud::Image img(1920, 1080);
  menu.paint(img, g, v);  // the box frame and the plates
  for (auto _ : state) {
    // The picture is not cleared between passes: each one paints over the last.
    menu.paint(img, g, v);
    benchmark::DoNotOptimize(img.pix.data());
  }
}

const std::vector<BuildingType> kMidGame{BuildingType::Foundry, BuildingType::AssemblyLine,
                                         BuildingType::BatteryBank, BuildingType::DrillRig,
                                         BuildingType::RAndDBay};

// The library may call a benchmark several times while it settles on an iteration count, so the
// static tree is built once and reused. It must be set before the first paint, which loads the
// icons.
void helpPage(benchmark::State& state, hud::HelpPage page) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  hud::HelpOverlay help(unit::Race::Vavuzoviv, stack());
  // The page is chosen before the untimed paint, so that paint fills the caches this page needs.
  help.SetPage(page);
  hud::Image img(1920, 1080);
  help.paint(img, kMidGame);  // the box frame, plates and icons
  for (auto _ : state) {
    help.paint(img, kMidGame);
    benchmark::DoNotOptimize(img.pix.data());
  }
  // The asset tree is a setting shared by the whole process, so it is taken back before the next
  // benchmark runs.
  grevel::fileutil::SetAssetFS(nullptr);
}
void BM_HelpTreePage(benchmark::State& state) { helpPage(state, hud::HelpTechTree); }
void BM_HelpControlsPage(benchmark::State& state) { helpPage(state, hud::HelpControls); }

void BM_ScoreScreen(benchmark::State& state) {
  hud::ScoreScreen screen(unit::Race::Rivuziva, stack());
  hud::ScoreView v;
  v.Title = "Victory";
  v.Subtitle = "Every rival structure destroyed  ·  24:18";
  v.Columns = {"You", "Brood", "Marrow", "Forge"};
  v.Colours = {{120, 222, 255, 255}, {235, 96, 80, 255}, {150, 236, 104, 255}, {240, 200, 90, 255}};
  // Each row holds one value per column, in the order of Columns and Colours: the third column,
  // Marrow, trained 97 units and lost 90. The flag is true on the two rows that count losses.
  v.Rows = {{"Units trained", {148, 131, 97, 52}, false},
            {"Units lost", {61, 118, 90, 52}, true},
            {"Structures built", {34, 29, 22, 14}, false},
            {"Structures lost", {3, 29, 22, 14}, true},
            {"Resources gathered", {41250, 38900, 27400, 15120}, false},
            {"Enemies destroyed", {212, 104, 61, 9}, false}};
  v.Footer = "Enter  back to the menu";
  hud::Image img(1920, 1080);
  screen.paint(img, 1, v);  // the panel frame
  for (auto _ : state) {
    screen.paint(img, 1, v);
    benchmark::DoNotOptimize(img.pix.data());
  }
}

CORV_BENCHMARK(BM_GameMenuRepaint, frame_copy)->Unit(benchmark::kMillisecond);
CORV_BENCHMARK(BM_HelpTreePage, frame_copy)->Unit(benchmark::kMillisecond);
CORV_BENCHMARK(BM_HelpControlsPage, frame_copy)->Unit(benchmark::kMillisecond);
CORV_BENCHMARK(BM_ScoreScreen, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace
