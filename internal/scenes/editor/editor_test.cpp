/*
 * Tests the editor on two levels. The brush functions are called directly on a world; the rest
 * goes through the Editor fixture, which starts a run over a temporary home folder with a fake
 * window, a key state and a settable clock. Tests send presses, keys and frames over the fixture's
 * bus after startScene, then read the outcome through inspect, brushLine and status, from the
 * window's requests, or from the map files on disk.
 */
#include "internal/scenes/editor/editor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "grevel/key/state.h"
#include "grevel/mouse/event.h"
#include "internal/domain/save/save.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/editormaps/editormaps.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::editorscene {
namespace {

namespace fs = std::filesystem;
using grevel::mouse::ButtonLeft;
using grevel::mouse::ButtonMiddle;
using grevel::mouse::ButtonRight;

TEST(Brushes, KeysChooseThemByName) {
  const std::tuple<uint32_t, int, const char*> cases[] = {
      {30, BrushEnergyNode, "Energy Node"},
      {31, BrushBiomassNode, "Biomass Node"},
      {32, BrushPlayerWorker, "Player Worker"},
      {33, BrushPlayerHQ, "Player HQ"},
      {34, BrushEnemyWorker, "Enemy Worker"},
      {35, BrushEnemyHQ, "Enemy HQ"},
      {27, BrushErase, "Erase"},
  };
  for (auto [code, brush, name] : cases) {
    EXPECT_EQ(brushForKey(code), brush) << code;
    EXPECT_EQ(brushNames[static_cast<size_t>(brush)], name);
  }
  EXPECT_EQ(brushNames[BrushNone], "None");
  // 29 and 36 are the neighbours of the digit range, so an off-by-one in either bound shows. 22,
  // 17 and 41 are bound by the scene but choose no brush.
  for (uint32_t other : {29u, 36u, 22u, 17u, 41u, 0u}) EXPECT_EQ(brushForKey(other), -1) << other;
}

TEST(Paint, EachBrushPlacesItsEntityForItsSide) {
  auto w = world::New();
  EXPECT_FALSE(paint(*w, BrushNone, 500, 500));
  ASSERT_TRUE(paint(*w, BrushEnergyNode, 500, 600));
  ASSERT_TRUE(paint(*w, BrushBiomassNode, 700, 600));
  ASSERT_TRUE(paint(*w, BrushPlayerWorker, 800, 800));
  ASSERT_TRUE(paint(*w, BrushEnemyWorker, 900, 800));
  ASSERT_TRUE(paint(*w, BrushPlayerHQ, 1000, 1000));
  ASSERT_TRUE(paint(*w, BrushEnemyHQ, 1400, 1000));
  ASSERT_EQ(w->Nodes.size(), 2u);
  // The maps run in ascending ID order, so begin() is the entity placed first and std::next the
  // second. The checks below depend on the order of the paint calls above.
  const resource::Node& energy = w->Nodes.begin()->second;
  EXPECT_EQ(energy.Type, resource::ResourceType::Energy);
  EXPECT_EQ(energy.Amount, 1500);
  EXPECT_EQ(energy.X, 500);  // centred on the click
  EXPECT_EQ(energy.Y, 600);
  EXPECT_NE(energy.DirtyMask, 0);
  EXPECT_EQ(std::next(w->Nodes.begin())->second.Type, resource::ResourceType::Biomass);
  ASSERT_EQ(w->Units.size(), 2u);
  const unit::Unit& worker = w->Units.begin()->second;
  EXPECT_EQ(worker.Type, unit::UnitType::Wrenchling);
  EXPECT_EQ(worker.OwnerID, 0);
  EXPECT_EQ(worker.X, 800);  // top-left corner on the click
  EXPECT_EQ(worker.Y, 800);
  const unit::Unit& mite = std::next(w->Units.begin())->second;
  EXPECT_EQ(mite.Type, unit::UnitType::Mite);
  EXPECT_EQ(mite.OwnerID, 1);
  ASSERT_EQ(w->Buildings.size(), 2u);
  const building::Building& hq = w->Buildings.begin()->second;
  EXPECT_EQ(hq.Type, building::BuildingType::Foundry);
  EXPECT_EQ(hq.OwnerID, 0);
  EXPECT_EQ(hq.X, 1000);
  EXPECT_TRUE(hq.IsComplete());
  const building::Building& sac = std::next(w->Buildings.begin())->second;
  EXPECT_EQ(sac.Type, building::BuildingType::EggSac);
  EXPECT_EQ(sac.OwnerID, 1);
  EXPECT_TRUE(sac.IsComplete());
  // Nothing is checked: a worker may stand on the headquarters.
  ASSERT_TRUE(paint(*w, BrushPlayerWorker, hq.X + 10, hq.Y + 10));
  EXPECT_EQ(w->Units.size(), 3u);
  // One ID counter for every kind of entity.
  EXPECT_EQ(w->NextID, 7u);
}

// Shows that the kind decides before the distance. From (505, 505) the node and the headquarters
// are 25 + 25 = 50 away in squared units and the worker 25 + 49 = 74, yet the worker goes first.
TEST(EraseAt, UnitsBeforeStructuresBeforeNodesOneAClick) {
  auto w = world::New();
  paint(*w, BrushEnergyNode, 500, 500);
  paint(*w, BrushPlayerHQ, 510, 500);
  paint(*w, BrushPlayerWorker, 500, 512);
  // (505, 505) is within 20 of the node's centre, the structure's and the worker's corners.
  ASSERT_TRUE(eraseAt(*w, 505, 505));
  EXPECT_TRUE(w->Units.empty());
  EXPECT_EQ(w->Buildings.size(), 1u);
  ASSERT_TRUE(eraseAt(*w, 505, 505));
  EXPECT_TRUE(w->Buildings.empty());
  EXPECT_TRUE(w->Producers.empty());  // its production queue goes with it
  EXPECT_EQ(w->Nodes.size(), 1u);
  ASSERT_TRUE(eraseAt(*w, 505, 505));
  EXPECT_TRUE(w->Nodes.empty());
  // Nothing is left in reach, so the call must report that the world didn't change.
  EXPECT_FALSE(eraseAt(*w, 505, 505));
}

TEST(EraseAt, ReachIsTwentyUnitsAndTheNearestGoes) {
  auto w = world::New();
  paint(*w, BrushEnergyNode, 1000, 1000);
  paint(*w, BrushEnergyNode, 1010, 1000);
  // Remembered so that the check after the first erase can tell which of the two nodes went.
  const uint64_t first = w->Nodes.begin()->first;
  // 20 units off is still in reach (the squared distance is at most 400); just beyond is not.
  EXPECT_FALSE(eraseAt(*w, 1030.001, 1000));
  // 20.001 units from the first node and farther from the second, so both are out of reach. The
  // call above tests the same limit along x, 20.001 units from the second node.
  EXPECT_FALSE(eraseAt(*w, 1000, 1020.001));
  EXPECT_EQ(w->Nodes.size(), 2u);
  // Both are in reach: the first is 2 units away (4 squared), the second 8 (64 squared).
  ASSERT_TRUE(eraseAt(*w, 1002, 1000));  // nearer the first
  ASSERT_EQ(w->Nodes.size(), 1u);
  EXPECT_NE(w->Nodes.begin()->first, first);
  // Straight above the remaining node at (1010, 1000): 20 squared is 400, which still counts.
  ASSERT_TRUE(eraseAt(*w, 1010, 980));  // exactly 20 away
  EXPECT_TRUE(w->Nodes.empty());
}

TEST(ClearEntities, KeepsEverythingButUnitsStructuresAndNodes) {
  // A size and a seed set by the test, so that a clear that started a fresh world, 2000 × 2000 by
  // default, would show.
  auto w = world::NewSized(3000, 2500);
  w->TerrainSeed = 42;
  paint(*w, BrushPlayerHQ, 100, 100);
  paint(*w, BrushPlayerWorker, 400, 400);
  paint(*w, BrushBiomassNode, 800, 800);
  const uint64_t ids = w->NextID;
  clearEntities(*w);
  EXPECT_TRUE(w->Units.empty());
  EXPECT_TRUE(w->Buildings.empty());
  EXPECT_TRUE(w->Nodes.empty());
  EXPECT_EQ(w->WorldW, 3000);
  EXPECT_EQ(w->WorldH, 2500);
  EXPECT_EQ(w->TerrainSeed, 42);
  EXPECT_EQ(w->NextID, ids);
  EXPECT_FALSE(w->Players.empty());  // the headquarters' supply stays recorded
}

// A flat ground, so that no test waits on the terrain painters.
renderer::TerrainOptions flatGround() {
  renderer::TerrainOptions o;
  // Paints whatever size it is asked for in one flat colour, ignoring the map and the position.
  o.painter = [](const terrainart::Map&, int, int, int w, int h) {
    renderer::Image img(w, h);
    img.Fill({40, 20, 24, 255});
    return img;
  };
  o.processors = 1;
  return o;
}

// A scene run over a home folder of its own, on a fake window and a bus of its own.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-editor-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer and not a
    // copy.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // Left empty when HOME is not set, so that TearDown can tell "unset" from a value and restore
    // either.
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", root.c_str(), 1);
    // The handed-over map is kept outside the run, so one left by an earlier test would open here
    // instead of a blank map. TearDown clears it again for the tests that follow.
    handover::Reset();
    // Replaces the latest mouse event left by an earlier test with one at the middle of a 1920 ×
    // 1080 screen.
    grevel::mouse::SetLatestEvent(
        grevel::mouse::NewEvent(960, 540, grevel::mouse::ButtonNone, grevel::mouse::Press));
  }
  void TearDown() override {
    // Waits until the ground's tasks have ended, so none still runs when the window and the
    // context of this test go away. r is null when a test failed before startScene.
    if (r != nullptr && r->terrain() != nullptr) {
      r->terrain()->waitUntil([&] { return r->terrain()->tasksRunning() == 0; });
    }
    handover::Reset();
    if (oldHome) {
      ::setenv("HOME", oldHome->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ec;
    // Gives the owner full rights first so that remove_all can enter the folder. Both calls report
    // into ec, so a failed clean-up throws nothing and leaves the test's result alone.
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  void startScene() {
    // A copy of the widgets' context, so that the window and the key state set below belong to
    // this scene's context.
    ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    ctx->State = &keys;
    Options o;
    // Reads the member at each save, so a test can move the clock on between two saves.
    o.unixNow = [this] { return clock; };
    o.terrain = flatGround();
    r = start(ctx, o);
    r->waitBound();
  }
  // Sends one key press and waits until its handlers have run. The order matters: the run asks the
  // key state for Ctrl, not the event, so Ctrl must be down before the trigger and may be released
  // only after the wait.
  void key(uint32_t code, bool ctrl = false, uint32_t ctrlCode = kLeftCtrl) {
    if (ctrl) keys.SetDown(ctrlCode);
    keys.SetDown(code);
    grevel::event::TriggerOn(*w.bus, grevel::key::Down(code), grevel::key::Event{-1, code, 0, 1}).Wait();
    keys.SetUp(code);
    if (ctrl) keys.SetUp(ctrlCode);
  }
  size_t entities() {
    size_t n = 0;
    // Counts inside inspect and therefore under the run's lock, so a handler can't change the maps
    // halfway.
    r->inspect([&](const world::World& wd, auto&, auto&, auto&) {
      n = wd.Units.size() + wd.Buildings.size() + wd.Nodes.size();
    });
    return n;
  }
  std::string mapText(int64_t t) {
    // A missing file reads as an empty string, so a search in the result fails instead of
    // crashing.
    std::ifstream in(fs::path(root) / ".corvalinth" / "maps" / mapName(t), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root;
  std::optional<std::string> oldHome;
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  grevel::key::State keys;
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<run> r;
  // Fixed, so that the name of the saved file is known: map-1765800000.json.
  int64_t clock = 1765800000;
};

TEST_F(Editor, StartsBlankWithTheEnergyBrushAndAnEmptyStatus) {
  startScene();
  EXPECT_EQ(SceneDef().End().first, "editor_map_list");
  EXPECT_EQ(r->brush(), BrushEnergyNode);
  EXPECT_EQ(r->brushLine(), "Brush: Energy Node");
  EXPECT_EQ(r->status(), "");
  EXPECT_EQ(entities(), 0u);
  r->inspect([](const world::World& wd, auto&, auto&, auto&) {
    EXPECT_EQ(wd.WorldW, 2000);
    EXPECT_EQ(wd.WorldH, 2000);
  });
}

TEST_F(Editor, ThePanelsSquareSwallowsLeftClicksAndOtherButtonsNeverPlace) {
  startScene();
  struct Case {
    double x, y;
    int button;
    bool places;
  };
  // The limit is 340 and excluded: 339.9 on both axes is inside, while x = 340 places even at y =
  // 20. (300, 400) and (400, 300) have one coordinate inside, which is not enough to be swallowed.
  const Case cases[] = {
      {300, 300, ButtonLeft, false},   {339.9, 339.9, ButtonLeft, false}, {300, 400, ButtonLeft, true},
      {400, 300, ButtonLeft, true},    {340, 20, ButtonLeft, true},       {960, 540, ButtonRight, false},
      {960, 540, ButtonMiddle, false}, {960, 540, ButtonLeft, true},
  };
  // A running total, so each click is judged by itself and an entity placed by mistake shows at
  // the case that caused it.
  size_t want = 0;
  for (const Case& c : cases) {
    w.Press(c.x, c.y, c.button);
    if (c.places) want++;
    EXPECT_EQ(entities(), want) << c.x << "," << c.y << " button " << c.button;
  }
}

TEST_F(Editor, KeysSetTheBrushLineAndEscLeavesForTheList) {
  startScene();
  // Starts with key 35 and not 30, because the energy brush is chosen from the start and pressing
  // its key first would change nothing.
  const std::pair<uint32_t, const char*> cases[] = {
      {35, "Brush: Enemy HQ"},     {27, "Brush: Erase"},         {30, "Brush: Energy Node"},
      {31, "Brush: Biomass Node"}, {32, "Brush: Player Worker"}, {33, "Brush: Player HQ"},
      {34, "Brush: Enemy Worker"},
  };
  for (auto [code, line] : cases) {
    key(code);
    EXPECT_EQ(r->brushLine(), line) << code;
  }
  // None of the brush keys may have asked for another scene, so the 1 below comes from Esc alone.
  EXPECT_EQ(win.nextScenes.load(), 0);
  key(kKeyEsc);
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(win.asked(), "editor_map_list");
  EXPECT_FALSE(fs::exists(fs::path(root) / ".corvalinth" / "maps"));  // nothing saved
}

TEST_F(Editor, ClicksPlaceAtTheViewAndTheRenderersShowItNextFrame) {
  startScene();
  // No key is needed first: the run starts with the energy brush.
  w.Press(960, 540);  // an energy node
  key(33);
  w.Press(1200, 700);  // a Foundry
  key(32);
  w.Press(1300, 900);  // a worker
  // The renderers are synced in the frame handler, so without this frame they would still be
  // empty.
  w.Frame();
  r->inspect([](const world::World& wd, const renderer::NodeRenderer& n, const renderer::UnitRenderer& u,
                const renderer::BuildingRenderer& b) {
    EXPECT_EQ(n.entities().size(), wd.Nodes.size());
    EXPECT_EQ(u.views().size(), 1u);
    EXPECT_EQ(b.views().size(), 1u);
  });
  // Erasing shows next frame too.
  key(kKeyX);
  // The very point where the worker was placed, so its distance is 0. The headquarters at (1200,
  // 700) is far out of reach and stays.
  w.Press(1300, 900);
  w.Frame();
  r->inspect([](const world::World& wd, auto&, const renderer::UnitRenderer& u, auto&) {
    EXPECT_TRUE(wd.Units.empty());
    EXPECT_TRUE(u.views().empty());
  });
}

TEST_F(Editor, WithoutCtrlSAndNDoNothing) {
  startScene();
  w.Press(960, 540);
  key(kKeyS);
  key(kKeyN);
  EXPECT_EQ(r->status(), "");
  EXPECT_EQ(entities(), 1u);
  // Not even the folder may exist, which shows that no save was tried.
  EXPECT_FALSE(fs::exists(fs::path(root) / ".corvalinth" / "maps"));
  // Either Ctrl key works.
  key(kKeyN, true, kRightCtrl);
  // Checked with the right Ctrl key here; the saving tests use the left one, the helper's default.
  EXPECT_EQ(r->status(), "New map");
  EXPECT_EQ(entities(), 0u);
}

TEST_F(Editor, SavesAMapFileThatLoadsBackWithWhatWasPlaced) {
  startScene();
  w.Press(960, 540);  // energy
  key(33);
  w.Press(1000, 700);  // Foundry
  key(35);
  w.Press(1500, 300);  // Egg Sac
  key(32);
  w.Press(600, 600);  // worker
  key(kKeyS, true);
  EXPECT_EQ(r->status(), "Saved: map-1765800000.json");
  const std::string path = save::JoinPath(mapsDir(), "map-1765800000.json");
  EXPECT_EQ(path, root + "/.corvalinth/maps/map-1765800000.json");
  auto snap = save::LoadSnapshot(path);
  ASSERT_TRUE(snap.ok()) << snap.error().Message();
  EXPECT_EQ(snap->Label, "Custom map");
  EXPECT_EQ(snap->Version, 1);
  // The editor fills in the label and the world alone, so the record's other fields load back with
  // their defaults.
  EXPECT_FALSE(snap->Resources.has_value());
  EXPECT_EQ(snap->Difficulty, 0);
  ASSERT_NE(snap->World, nullptr);
  EXPECT_EQ(snap->World->Nodes.size(), 1u);
  EXPECT_EQ(snap->World->Units.size(), 1u);
  ASSERT_EQ(snap->World->Buildings.size(), 2u);
  // Completed on placing, so both headquarters are saved as fully built, with 1 as the whole.
  for (const auto& [id, b] : snap->World->Buildings) EXPECT_EQ(b.BuiltPercent, 1) << id;
  // Read as raw text, because LoadSnapshot would accept the file whatever its layout.
  const std::string text = mapText(clock);
  EXPECT_NE(text.find("\n  \"label\": \"Custom map\""), std::string::npos);  // two-space indented
  // The edited world is still there after saving.
  EXPECT_EQ(entities(), 4u);
}

TEST_F(Editor, CtrlNThenCtrlSSavesAnEmptyMap) {
  startScene();
  w.Press(960, 540);
  key(33);
  w.Press(1000, 700);
  // Clearing keeps the world object, so the save that follows still has a world to write, with
  // empty maps and the size unchanged.
  key(kKeyN, true);
  key(kKeyS, true);
  auto snap = save::LoadSnapshot(save::JoinPath(mapsDir(), mapName(clock)));
  ASSERT_TRUE(snap.ok()) << snap.error().Message();
  ASSERT_NE(snap->World, nullptr);
  EXPECT_TRUE(snap->World->Units.empty());
  EXPECT_TRUE(snap->World->Buildings.empty());
  EXPECT_TRUE(snap->World->Nodes.empty());
  EXPECT_EQ(snap->World->WorldW, 2000);
}

TEST_F(Editor, TwoSavesInOneSecondLeaveOneWholeFileTheSecond) {
  startScene();
  w.Press(960, 540);
  key(kKeyS, true);
  // A second node between the saves, so the number of nodes in the file tells which save it holds.
  w.Press(1100, 540);
  key(kKeyS, true);
  EXPECT_EQ(r->status(), "Saved: map-1765800000.json");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(fs::path(root) / ".corvalinth" / "maps")) {
    files.push_back(e.path().filename().string());
  }
  EXPECT_EQ(files, (std::vector<std::string>{"map-1765800000.json"}));  // no temporary file left
  auto snap = save::LoadSnapshot(save::JoinPath(mapsDir(), mapName(clock)));
  ASSERT_TRUE(snap.ok()) << snap.error().Message();
  EXPECT_EQ(snap->World->Nodes.size(), 2u);
  // A second later, a file of its own.
  clock++;
  key(kKeyS, true);
  // The name follows the clock, so this save leaves the file of the second before in place.
  EXPECT_EQ(r->status(), "Saved: map-1765800001.json");
  EXPECT_TRUE(fs::exists(fs::path(root) / ".corvalinth" / "maps" / "map-1765800000.json"));
}

TEST_F(Editor, WithoutAHomeMapsGoToTheWorkingFolderWhereTheListFindsThem) {
  ::unsetenv("HOME");
  const fs::path before = fs::current_path();
  // Without HOME the maps folder is relative to the working folder, so the test moves into its own
  // temporary folder first and leaves nothing elsewhere.
  fs::current_path(root);
  startScene();
  w.Press(960, 540);
  key(kKeyS, true);
  // Must run before the working folder is changed back, because the list looks in the same
  // relative place. The checks wait until after that, so a failed ASSERT can't leave the process
  // in a folder that TearDown removes.
  auto listed = editormaps::listMaps();
  fs::current_path(before);
  EXPECT_EQ(r->status(), "Saved: map-1765800000.json");
  EXPECT_TRUE(fs::exists(fs::path(root) / ".corvalinth-maps" / "map-1765800000.json"));
  ASSERT_TRUE(listed.ok()) << listed.error().Message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "map-1765800000.json");
}

TEST_F(Editor, AFailedSaveSaysWhyAndKeepsTheWorld) {
  // A file where the maps folder should be.
  fs::create_directories(fs::path(root) / ".corvalinth");
  // The temporary stream is closed at the end of the statement, so the file stands before the
  // scene starts.
  std::ofstream(fs::path(root) / ".corvalinth" / "maps") << "not a folder";
  startScene();
  w.Press(960, 540);
  key(kKeyS, true);
  // rfind with position 0 matches at the very start or not at all, so this tests the prefix.
  EXPECT_EQ(r->status().rfind("save failed: ", 0), 0u) << r->status();
  EXPECT_GT(r->status().size(), std::string("save failed: ").size());
  // The world was moved into the record for the failed save; finding the node shows that it was
  // put back.
  EXPECT_EQ(entities(), 1u);
  // The line stays until the next save or new map, and the world can still be saved elsewhere.
  w.Press(1100, 540);
  EXPECT_EQ(r->status().rfind("save failed: ", 0), 0u);
  // Clears the way, so that the next save can make its folder under the same name.
  fs::remove(fs::path(root) / ".corvalinth" / "maps");
  key(kKeyS, true);
  EXPECT_EQ(r->status(), "Saved: map-1765800000.json");
  auto snap = save::LoadSnapshot(save::JoinPath(mapsDir(), mapName(clock)));
  ASSERT_TRUE(snap.ok());
  // Both nodes are in the file: the one from before the failed save and the one placed after it.
  EXPECT_EQ(snap->World->Nodes.size(), 2u);
}

TEST_F(Editor, OpensTheHandedOverMapAndItsSizeBoundsTheView) {
  auto s = std::make_unique<save::Snapshot>();
  s->Label = "Custom map";
  s->World = world::NewSized(4000, 3000);
  // Outside a blank 2000 × 2000 world, so these places make sense only if the handed-over size is
  // kept.
  paint(*s->World, BrushEnemyHQ, 3500, 2500);
  paint(*s->World, BrushBiomassNode, 3000, 2000);
  handover::SetEditorMap(std::move(s));
  startScene();
  // start has taken the record out of the handover, so a second take finds nothing and the next
  // run would open blank.
  EXPECT_EQ(handover::TakeEditorMap(), nullptr);  // taken
  EXPECT_EQ(entities(), 2u);
  EXPECT_EQ(r->cameraOf()->WorldW, 4000);
  EXPECT_EQ(r->cameraOf()->WorldH, 3000);
  w.Frame();
  r->inspect([](auto&, const renderer::NodeRenderer& n, auto&, const renderer::BuildingRenderer& b) {
    EXPECT_EQ(n.entities().size(), 1u);
    EXPECT_EQ(b.views().size(), 1u);
  });
}

TEST_F(Editor, ARecordWithoutAWorldOpensABlankMap) {
  // A record whose World is null: start checks the pointer and makes a new world, hence the
  // default width of 2000 below.
  handover::SetEditorMap(std::make_unique<save::Snapshot>());
  startScene();
  EXPECT_EQ(entities(), 0u);
  r->inspect([](const world::World& wd, auto&, auto&, auto&) { EXPECT_EQ(wd.WorldW, 2000); });
}

}  // namespace
}  // namespace corv::editorscene
