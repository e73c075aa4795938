// The map editor driven as a player would: "Map editor" from the menu opens the map list, a new
// blank map takes a node, two headquarters and a worker, Ctrl+S writes the map file, Esc lists
// it beside a damaged file, and reopening it shows what was placed. Pictures of each stage go to
// build/e2e/<test>/.
#include <gtest/gtest.h>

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

// The list's buttons: the blank map at 180, map rows 60 apart below it.
constexpr Rect kBlankMap{660, 180, 600, 50};
Rect listRow(int i) { return {660, 180 + 60 * (i + 1), 600, 50}; }
// The editor's panel and its status line.
constexpr Rect kPanel{20, 20, 320, 320};
constexpr Rect kStatus{40, 242, 290, 26};
// Where the entities go, in screen pixels of a view at the world's origin, and a box over each.
constexpr int kNodeX = 960, kNodeY = 540;
constexpr int kFoundryX = 560, kFoundryY = 620;
constexpr int kEggSacX = 1500, kEggSacY = 780;
constexpr int kWorkerX = 1150, kWorkerY = 320;
constexpr Rect kNodeBox{kNodeX - 30, kNodeY - 30, 60, 60};
constexpr Rect kFoundryBox{kFoundryX, kFoundryY, 80, 80};
constexpr Rect kEggSacBox{kEggSacX, kEggSacY, 60, 60};
constexpr Rect kWorkerBox{kWorkerX, kWorkerY, 24, 24};

class Editor : public GameWindowTest {
 protected:
  // The mean of the channels over a rectangle: near 0 where nothing is drawn yet.
  static double brightness(const Image& img, Rect r) {
    double sum = 0;
    int n = 0;
    for (int j = r.y; j < r.y + r.h; j += 2) {
      for (int i = r.x; i < r.x + r.w; i += 2) {
        auto p = img.At(i, j);
        sum += p.r + p.g + p.b;
        n += 3;
      }
    }
    return n == 0 ? 0 : sum / n;
  }
  static bool listBackground(const Image& img) {
    auto p = img.At(40, 1040);
    return p.r == 18 && p.g == 12 && p.b == 12;
  }
  // A settled picture: taken again a moment after the wait was met.
  Image settle(Image img) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (auto g = grab()) img = *g;
    return img;
  }
  // The editor with its whole first view of ground painted: every chunk in sight drawn.
  bool editorShown(const Image& img) {
    if (listBackground(img)) return false;
    for (int cy = 0; cy < 3; cy++) {
      for (int cx = 0; cx < 4; cx++) {
        Rect r{std::max(360, 100 + 512 * cx), std::max(360, 100 + 512 * cy), 40, 40};
        if (r.y + r.h > 1080) r.y = 1000;
        if (brightness(img, r) < 6) return false;
      }
    }
    return true;
  }
  // Chooses a brush, clicks, and waits until the place changes.
  void place(const std::string& brush, int px, int py, Rect box, Image& now, const std::string& what) {
    Image before = now;
    key(brush);
    click(px, py);
    EXPECT_TRUE(waitShot([&](const Image& i) { return Diff(i, before, box) > 4; }, 20, &now, what))
        << what << " did not appear";
  }
  fs::path mapsFolder() const { return home / ".corvalinth" / "maps"; }
};

TEST_F(Editor, MakeSaveListAndReopenAMap) {
  launch();
  ASSERT_TRUE(waitShot([](const Image& i) { return Plate(i, kSkirmish) && Plate(i, kQuit); }, 60, nullptr, "menu"))
      << game->output();

  // E: the list, with only the blank map (no maps folder yet).
  key("e");
  Image list(1920, 1080);
  ASSERT_TRUE(waitShot([](const Image& i) { return listBackground(i) && Plate(i, kBlankMap); }, 20, &list, "list"));
  list = settle(list);
  EXPECT_FALSE(Plate(list, listRow(0)));
  Shot(shots, "01-map-list.png", list);

  // A new map: the ground and the panel.
  click(960, 205);
  Image blank(1920, 1080);
  ASSERT_TRUE(waitShot([&](const Image& i) { return editorShown(i); }, 60, &blank, "blank-map"));
  blank = settle(blank);
  Shot(shots, "02-blank-map.png", blank);
  // The panel darkens the ground under it.
  EXPECT_LT(brightness(blank, {24, 280, 300, 50}), brightness(blank, {400, 280, 300, 50}));

  Image now = blank;
  place("1", kNodeX, kNodeY, kNodeBox, now, "energy-node");
  place("4", kFoundryX, kFoundryY, kFoundryBox, now, "foundry");
  place("6", kEggSacX, kEggSacY, kEggSacBox, now, "egg-sac");
  place("3", kWorkerX, kWorkerY, kWorkerBox, now, "worker");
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
        return listBackground(i) && Plate(i, kBlankMap) && Plate(i, listRow(0)) && Plate(i, listRow(1)) &&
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
      [&](const Image& i) { return listBackground(i) && Diff(i, listed, {660, 362, 600, 30}) > 1; }, 10, &noted,
      "noted"));
  Shot(shots, "06-damaged-noted.png", noted);

  // Reopening the map shows what was placed.
  click(960, listRow(0).y + 25);
  Image reopened(1920, 1080);
  ASSERT_TRUE(waitShot(
      [&](const Image& i) {
        return editorShown(i) && Diff(i, blank, kNodeBox) > 4 && Diff(i, blank, kFoundryBox) > 4 &&
               Diff(i, blank, kEggSacBox) > 4 && Diff(i, blank, kWorkerBox) > 4;
      },
      60, &reopened, "reopened"));
  reopened = settle(reopened);
  Shot(shots, "07-reopened.png", reopened);
  // The status line starts empty again.
  EXPECT_LT(Diff(reopened, blank, kStatus), 2);

  // Leaving without saving leaves the file as it was.
  key("Escape");
  EXPECT_TRUE(waitShot([](const Image& i) { return listBackground(i) && Plate(i, listRow(0)); }, 20, nullptr,
                       "list-again"));
  EXPECT_EQ(ReadFile(saved), text);
  key("Escape");
  EXPECT_TRUE(waitShot([](const Image& i) { return Plate(i, kSkirmish) && Plate(i, kQuit); }, 20, nullptr, "menu"));
  EXPECT_TRUE(game->running());
}

}  // namespace
}  // namespace corv::e2e
