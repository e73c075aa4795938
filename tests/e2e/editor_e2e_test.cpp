// The map editor driven as a player would: "Map editor" from the menu opens the map list, a new
// blank map takes a node, two headquarters and a worker, Ctrl+S writes the map file, Esc lists
// it beside a damaged file, and reopening it shows what was placed. Pictures of each stage go to
// build/e2e/<test>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

// Map rows below the blank map's button; the editor's panel and its status line.
Rect listRow(int i) { return ListRow(i + 1); }
constexpr Rect kPanel{20, 20, 320, 320};
constexpr Rect kStatus{40, 242, 290, 26};

class Editor : public GameWindowTest {
 protected:
  // A settled picture: taken again a moment after the wait was met.
  Image settle(Image img) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (auto g = grab()) img = *g;
    return img;
  }
  fs::path mapsFolder() const { return home / ".corvalinth" / "maps"; }
};

TEST_F(Editor, MakeSaveListAndReopenAMap) {
  launch();
  ASSERT_TRUE(waitShot(MenuShown, 60, nullptr, "menu")) << game->output();

  // E: the list, with only the blank map (no maps folder yet).
  key("e");
  Image list(1920, 1080);
  ASSERT_TRUE(
      waitShot([](const Image& i) { return MapListShown(i) && Plate(i, kBlankMap); }, 20, &list, "list"));
  list = settle(list);
  EXPECT_FALSE(Plate(list, listRow(0)));
  Shot(shots, "01-map-list.png", list);

  // A new map: the ground and the panel.
  click(960, 205);
  Image blank(1920, 1080);
  ASSERT_TRUE(waitShot([&](const Image& i) { return EditorShown(i); }, 60, &blank, "blank-map"));
  blank = settle(blank);
  Shot(shots, "02-blank-map.png", blank);
  // The panel darkens the ground under it.
  EXPECT_LT(Brightness(blank, {24, 280, 300, 50}), Brightness(blank, {400, 280, 300, 50}));

  Image now = blank;
  for (const auto& piece : kMapPieces) place(piece.brush, piece.x, piece.y, piece.box, now, piece.what);
  now = settle(now);
  Shot(shots, "03-placed.png", now);

  // Ctrl+S: the file, and the status line.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  key("ctrl+s");
  fs::path saved;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mapsFolder(), ec)) {
          if (e.path().extension() == ".json") saved = e.path();
        }
        return !saved.empty();
      },
      20))
      << game->output();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  const std::string name = saved.filename().string();
  ASSERT_EQ(name.rfind("map-", 0), 0u) << name;
  const int64_t stamp = std::stoll(name.substr(4, name.size() - 9));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  Image savedShot(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return Diff(i, now, kStatus) > 2; }, 10, &savedShot, "status"));
  Shot(shots, "04-saved.png", settle(savedShot));

  const std::string text = ReadFile(saved);
  auto j = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << text.substr(0, 200);
  EXPECT_EQ(j["label"], "Custom map");
  EXPECT_EQ(j["version"], 1);
  EXPECT_FALSE(j.contains("resources"));
  EXPECT_FALSE(j.contains("difficulty"));
  const auto& w = j["world"];
  EXPECT_EQ(w["WorldW"], 2000);
  EXPECT_EQ(w["Nodes"].size(), 1u);
  EXPECT_EQ(w["Units"].size(), 1u);
  std::vector<int> types;
  for (const auto& [id, b] : w["Buildings"].items()) {
    types.push_back(b["Type"].get<int>());
    EXPECT_EQ(b["BuiltPercent"], 1) << id;
  }
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int>{0, 16}));

  // Esc: the list holds the map, and a damaged file beside it.
  std::ofstream(mapsFolder() / "map-zz-broken.json") << "{\"version\": 1, \"world\": ";
  key("Escape");
  Image listed(1920, 1080);
  ASSERT_TRUE(waitShot(
      [](const Image& i) {
        return MapListShown(i) && Plate(i, kBlankMap) && Plate(i, listRow(0)) && Plate(i, listRow(1)) &&
               !Plate(i, listRow(2));
      },
      20, &listed, "listed"));
  listed = settle(listed);
  Shot(shots, "05-listed.png", listed);
  // The damaged one only says so: a log line and a note under the list.
  click(960, listRow(1).y + 25);
  const fs::path log = home / ".corvalinth" / "corvalinth.log";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("load map failed: ") != std::string::npos; }, 10))
      << ReadFile(log);
  Image noted(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return MapListShown(i) && Diff(i, listed, {660, 362, 600, 30}) > 1;
      },
      10, &noted, "noted"));
  Shot(shots, "06-damaged-noted.png", noted);

  // Reopening the map shows what was placed.
  click(960, listRow(0).y + 25);
  Image reopened(1920, 1080);
  ASSERT_TRUE(waitShot(
      [&](const Image& i) {
        return EditorShown(i) && std::all_of(std::begin(kMapPieces), std::end(kMapPieces),
                                             [&](const MapPiece& m) { return Diff(i, blank, m.box) > 4; });
      },
      60, &reopened, "reopened"));
  reopened = settle(reopened);
  Shot(shots, "07-reopened.png", reopened);
  // The status line starts empty again.
  EXPECT_LT(Diff(reopened, blank, kStatus), 2);

  // Leaving without saving leaves the file as it was.
  key("Escape");
  EXPECT_TRUE(waitShot([](const Image& i) { return MapListShown(i) && Plate(i, listRow(0)); }, 20, nullptr,
                       "list-again"));
  EXPECT_EQ(ReadFile(saved), text);
  key("Escape");
  EXPECT_TRUE(waitShot(MenuShown, 20, nullptr, "menu"));
  EXPECT_TRUE(game->running());
}

}  // namespace
}  // namespace corv::e2e
