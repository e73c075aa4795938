/*
 * Checks the map list against real files, first through the listing functions and then through a
 * running list screen. The Maps fixture points HOME into a fresh temporary folder before it asks
 * for mapsDir, so the code under test reads and writes there. MapRun adds a fake window and
 * widgets, starts the scene and presses at screen positions. The outcome is read from the next
 * scene's name, the window's count of scene changes and the handover, which is shared by the whole
 * process and therefore reset around each test.
 */
#include "internal/scenes/editormaps/editormaps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "internal/domain/save/save.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::editormaps {
namespace {

namespace fs = std::filesystem;

TEST(IsMapName, OnlyAnExactJsonExtension) {
  // The pairs probe the edges of the rule: a bare ".json" counts, only the last dot matters
  // ("a.b.json" passes, "map.json.bak" fails), and a separator after that dot fails.
  const std::pair<const char*, bool> cases[] = {
      {"a.json", true},     {"map-1765000000.json", true}, {".json", true},          {"map.JSON", false},
      {"map.Json", false},  {"notes.txt", false},          {"map.json.bak", false},  {"map", false},
      {"map.jsonl", false}, {"dir.json/map", false},       {"dir.json\\map", false}, {"a.b.json", true},
  };
  for (auto [name, want] : cases) EXPECT_EQ(isMapName(name), want) << name;
}

// A folder of its own for each test, with the home folder pointed into it.
class Maps : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable string;
    // afterwards it holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "corv-editormaps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
    // records that HOME was unset, so TearDown unsets it again.
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", root.c_str(), 1);
    // Has to follow the change of HOME, or dir would name the real maps folder.
    dir = mapsDir();
    fs::create_directories(dir);
    handover::Reset();
  }
  void TearDown() override {
    handover::Reset();
    if (oldHome) {
      ::setenv("HOME", oldHome->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ec;
    // One test takes all rights from the folder, which would stop remove_all from emptying it. The
    // error code keeps a missing folder from throwing.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  // A small map with one node, saved as the editor saves.
  void put(const std::string& name, const std::string& folder = "") {
    save::Snapshot s;
    s.Label = std::string(save::kCustomMapLabel);
    s.World = world::New();
    s.World->SpawnNode(resource::ResourceType::Energy, 500, 500, 1500);
    // A failed ASSERT returns from put alone; the calling test runs on, with the failure recorded.
    ASSERT_TRUE(save::SaveSnapshot(s, save::JoinPath(folder.empty() ? dir : folder, name)).ok());
  }
  void raw(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(fs::path(dir) / name, std::ios::binary) << text;
  }
  std::vector<std::string> names() {
    auto l = listMaps();
    EXPECT_TRUE(l.ok()) << l.error().Message();
    std::vector<std::string> out;
    if (l.ok()) {
      for (const mapInfo& m : *l) out.push_back(m.name);
    }
    return out;
  }

  std::string root, dir;
  std::optional<std::string> oldHome;
};

TEST_F(Maps, ListsJsonFilesByNameWithTheirPaths) {
  put("b.json");
  put("a.json");
  raw("notes.txt", "not a map");
  raw("map.JSON", "upper case is another extension");
  fs::create_directories(fs::path(dir) / "folder.json");  // folders are never maps
  EXPECT_EQ(dir, root + "/.corvalinth/maps");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.json", "b.json"}));
  auto l = listMaps();
  ASSERT_TRUE(l.ok());
  EXPECT_EQ((*l)[0].path, dir + "/a.json");
}

TEST_F(Maps, WithoutAHomeTheWorkingFoldersMapsAreListed) {
  ::unsetenv("HOME");
  const fs::path before = fs::current_path();
  // The fallback folder is relative, so the working folder moves into root to keep the files
  // inside the temporary tree.
  fs::current_path(root);
  EXPECT_EQ(mapsDir(), ".corvalinth-maps");
  EXPECT_EQ(mapsDirLabel(), ".corvalinth-maps/");
  // Nothing there yet: the empty message names the folder actually used.
  auto none = listing(mapsDir(), mapsDirLabel());
  EXPECT_EQ(none.Message, "No maps found in .corvalinth-maps/");
  put("map-1765000000.json", mapsDir());
  auto l = listMaps();
  // Restored before the ASSERT lines, which could return early and leave later tests in a folder
  // that TearDown removes.
  fs::current_path(before);
  ASSERT_TRUE(l.ok()) << l.error().Message();
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0].name, "map-1765000000.json");
  EXPECT_EQ((*l)[0].path, ".corvalinth-maps/map-1765000000.json");
}

TEST_F(Maps, EmptyMissingAndUnreadableFoldersEachSayWhy) {
  EXPECT_EQ(mapsDirLabel(), ".corvalinth/maps/");
  auto empty = listing(dir, mapsDirLabel());
  EXPECT_TRUE(empty.Entries.empty());
  EXPECT_EQ(empty.Message, "No maps found in .corvalinth/maps/");
  // listMaps itself reports the missing folder; the list shows it as no maps.
  fs::remove_all(dir);
  EXPECT_FALSE(listMaps().ok());
  auto missing = listing(dir, mapsDirLabel());
  EXPECT_TRUE(missing.Entries.empty());
  EXPECT_EQ(missing.Message, "No maps found in .corvalinth/maps/");
  // A file where the folder should be is an error, not an empty list.
  fs::create_directories(fs::path(dir).parent_path());
  // With a plain file at that path the read fails for a reason other than "not found", which takes
  // listing into its other error branch.
  std::ofstream(dir) << "x";
  auto notDir = listing(dir, mapsDirLabel());
  EXPECT_TRUE(notDir.Entries.empty());
  EXPECT_EQ(notDir.Message.rfind("Error listing maps: ", 0), 0u) << notDir.Message;
  fs::remove(dir);
  // Root ignores permission bits and would read the locked folder, so this part runs for ordinary
  // users only.
  if (::geteuid() != 0) {
    fs::create_directories(dir);
    put("a.json");
    fs::permissions(dir, fs::perms::none);
    auto locked = listing(dir, mapsDirLabel());
    EXPECT_TRUE(locked.Entries.empty());
    EXPECT_EQ(locked.Message.rfind("Error listing maps: ", 0), 0u) << locked.Message;
  }
}

class MapRun : public Maps {
 protected:
  std::shared_ptr<listscene::run> startScene() {
    // The scene gets its own copy of the widgets' context, with the window set on the copy alone.
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    auto r = listscene::start(ctx, config(dir, mapsDirLabel()), next, mu);
    r->waitBound();
    return r;
  }
  std::vector<std::string> labels(const listscene::run& r) {
    std::vector<std::string> out;
    for (const auto& b : r.buttons()) out.push_back(b->Label);
    return out;
  }
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::shared_ptr<std::string> next = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
};

TEST_F(MapRun, ElevenMapsShowTheFirstTenByNameUnderTheBlankMap) {
  // Written in falling order, so the expected order cannot come from creation order. Two digits
  // make byte order match number order, which leaves map-10.json as the eleventh, unshown map.
  for (int i = 10; i >= 0; i--) put(fmt::format("map-{:02}.json", i));
  auto r = startScene();
  EXPECT_EQ(*next, "editor_map_list");
  EXPECT_TRUE(r->message().empty());
  auto got = labels(*r);
  // One blank-map button, ten maps and the back button make 12; without the cap there would be 13.
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "[ NEW BLANK MAP ]");
  EXPECT_EQ(got[1], "map-00.json");
  EXPECT_EQ(got[10], "map-09.json");
  EXPECT_EQ(got[11], "Back to Menu");
  // Rows from 240 to 780, 60 apart, below the blank map at 180.
  EXPECT_EQ(r->buttons()[0]->Y, 180);
  EXPECT_EQ(r->buttons()[1]->Y, 240);
  EXPECT_EQ(r->buttons()[10]->Y, 780);
  EXPECT_EQ(r->buttons()[11]->Y, 960);
}

TEST_F(MapRun, TheBlankMapAlwaysOpensTheEditorWithNothingHandedOver) {
  handover::SetEditorMap(std::make_unique<save::Snapshot>());  // left over from an earlier choice
  auto r = startScene();
  EXPECT_EQ(r->message(), "No maps found in .corvalinth/maps/");
  ASSERT_EQ(labels(*r), (std::vector<std::string>{"[ NEW BLANK MAP ]", "Back to Menu"}));
  // A y of 200 falls on the row that starts at 180, above the next row's start at 240.
  w.Press(700, 200);
  EXPECT_EQ(*next, "editor");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(handover::TakeEditorMap(), nullptr);
}

TEST_F(MapRun, ChoosingAMapHandsItToTheEditor) {
  put("a.json");
  auto r = startScene();
  // The first map row starts at 180 + 60 = 240, so a y of 260 hits a.json.
  w.Press(700, 260);
  EXPECT_EQ(*next, "editor");
  EXPECT_EQ(win.nextScenes.load(), 1);
  auto snap = handover::TakeEditorMap();
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->Label, "Custom map");
  ASSERT_NE(snap->World, nullptr);
  EXPECT_EQ(snap->World->Nodes.size(), 1u);
}

TEST_F(MapRun, ADamagedMapIsMarkedAndItsClickOnlySaysSo) {
  put("a.json");
  // Two kinds of damage: JSON cut off in the middle, and a file with no bytes at all.
  raw("b.json", "{\"version\": 1, \"world\": ");
  raw("c.json", "");
  auto r = startScene();
  EXPECT_EQ(labels(*r), (std::vector<std::string>{"[ NEW BLANK MAP ]", "a.json", "b.json - damaged",
                                                  "c.json - damaged", "Back to Menu"}));
  ::testing::internal::CaptureStdout();
  // Second map row: 180 + 2 * 60 = 300, so a y of 320 lands on it.
  w.Press(700, 320);  // b.json
  std::string out = ::testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // error text after it is left open.
  EXPECT_EQ(out.rfind("load map failed: ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(r->noteText(), "Cannot load b.json: the file is damaged");
  EXPECT_EQ(*next, "editor_map_list");
  EXPECT_EQ(win.nextScenes.load(), 0);
  // The failed load returned before the handover was set, so there is nothing to take.
  EXPECT_EQ(handover::TakeEditorMap(), nullptr);
  // The list stays and still answers.
  w.Press(700, 260);
  EXPECT_EQ(*next, "editor");
}

}  // namespace
}  // namespace corv::editormaps
