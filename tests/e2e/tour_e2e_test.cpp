// The whole front end as a newcomer meets it, in one run of the program: the menu; every entry of
// it and back; an option changed and found in "settings.json"; the credits paged to their end; the
// tutorial's first objective; a skirmish with orders, a quicksave, a quickload, the pause menu and a
// replay export; that replay in the viewer; a map made, saved and reopened in the editor; a crafted
// last stand loaded and won to the score screen; the online screen with no server to reach; and Esc
// twice to quit. Each stage leaves a numbered picture in build/e2e/tour/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

// The line under the menu's buttons, where the quit warning shows.
constexpr Rect kBlurb{130, 910, 240, 24};
// The options' first row's value (game speed).
constexpr Rect kFirstValue{1040, 240, 220, 45};
// The title of a list (saves, replays, maps), the options panel's left frame, the credits' title.
constexpr Rect kListTitle{860, 100, 220, 40};
constexpr Rect kOptionsFrame{586, 400, 8, 400};
constexpr Rect kCreditsTitle{125, 60, 200, 60};
// The middle of the screen, where the pause menu's panel stands.
constexpr Rect kMiddle{560, 200, 800, 600};

// The files in dir whose names start with prefix and end in ".jsonl".
std::vector<fs::path> jsonl(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0 && e.path().extension() == ".jsonl") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a world holds a Battery Bank of player 0 (built or only its site).
bool hasBatteryBank(const nlohmann::json& f) {
  for (const auto& [id, b] : f["world"]["Buildings"].items()) {
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 20) return true;
  }
  return false;
}

class Tour : public GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    std::error_code ec;
    fs::remove_all(shots, ec);
    shots = ShotDir("tour");
  }
  // Whether the screen shows i still a moment later: a fade from one screen to the next is over, and
  // the screen takes keys.
  bool still(const Image& i) { return Diff(settled(), i, {0, 0, 1920, 1080}) < 0.5; }
  // Back on the main menu (20 s).
  void backOnMenu(const std::string& from) {
    EXPECT_TRUE(
        waitShot([&](const Image& i) { return MenuShown(i) && still(i); }, 20, nullptr, "menu-after-" + from))
        << "no menu after " << from;
  }
  void leaveMatch(const std::string& from) {
    GameWindowTest::leaveMatch();
    backOnMenu(from);
  }
  // Opens the pause menu and activates its row (0 "Resume" … 7 "Leave match").
  void pauseMenuRow(int row, Pictures& p, const std::string& what) {
    const Image before = now();
    key("F10");
    Image open(1920, 1080);
    EXPECT_TRUE(
        waitShot([&](const Image& i) { return Diff(i, before, kMiddle) > 8; }, 10, &open, "pause-menu"));
    if (row > 0) key("--repeat " + std::to_string(row) + " Down");
    p.take(what, settled());
    key("Return");
  }

  // A screen other than the menu: drawn, marked as shows says, and still once its fade is over.
  Image arrive(const std::function<bool(const Image&)>& shows, const std::string& what) {
    Image shown(1920, 1080);
    EXPECT_TRUE(waitShot(
        [&](const Image& i) {
          return Diff(i, menu, kSkirmish) > 8 && Spread(i, 0, 0, 1920, 1080) > 5 && shows(i) && still(i);
        },
        30, &shown, what))
        << what << " showed no screen of its own";
    return shown;
  }

  Image menu{1920, 1080};
};

TEST_F(Tour, ANewcomerWalksTheWholeGame) {
  const auto began = std::chrono::steady_clock::now();
  Pictures p{shots, 1};
  // No stand-in screen is left anywhere in the program.
  EXPECT_EQ(ReadFile(fs::path(CORV_BIN_DIR) / "corvalinth").find("not available yet"), std::string::npos);

  launch();
  menu = menuFrame();
  EXPECT_TRUE(waitShot([&](const Image& i) { return MenuShown(i) && still(i); }, 20, &menu, "menu"));
  p.take("menu", menu);

  // Every entry of the menu by its key, and Esc back: each its own screen, drawn and still once its
  // fade is over, with what marks it where there is such a mark.
  const auto setup = SetupShown;
  const auto welcome = PanelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240);
  const auto mapList = [](const Image& i) { return MapListShown(i) && Plate(i, kBlankMap); };
  const auto listed = [](const Image& i) { return Brightness(i, kListTitle) > 25; };
  const auto optionsPanel = [](const Image& i) { return Brightness(i, kOptionsFrame) > 100; };
  const auto credits = [](const Image& i) { return Brightness(i, kCreditsTitle) > 30; };
  const struct {
    const char* key;
    const char* what;
    std::function<bool(const Image&)> shows;
  } entries[] = {
      {"Return", "skirmish-setup", setup}, {"n", "online", welcome},       {"t", "tutorial-setup", setup},
      {"s", "sandbox-setup", setup},       {"l", "load-game", listed},     {"r", "replays", listed},
      {"e", "map-editor", mapList},        {"o", "options", optionsPanel}, {"c", "credits", credits}};
  std::vector<std::pair<std::string, Image>> screens;
  for (const auto& e : entries) {
    key(e.key);
    const Image shown = arrive(e.shows, e.what);
    screens.emplace_back(e.what, shown);
    p.take(e.what, shown);
    key("Escape");
    backOnMenu(e.what);
  }
  for (size_t a = 0; a < screens.size(); a++) {
    for (size_t b = a + 1; b < screens.size(); b++) {
      EXPECT_GT(MeanDiff(screens[a].second, screens[b].second, 0, 0, 1920, 1080), 0.1)
          << screens[a].first << " and " << screens[b].first << " look the same";
    }
  }

  // Options: the game speed one step faster, saved at once.
  key("o");
  const Image options = arrive(optionsPanel, "options");
  key("Right");
  const fs::path settingsFile = folder() / "settings.json";
  EXPECT_TRUE(
      WaitFor([&] { return ReadFile(settingsFile).find("\"gameSpeed\": 2") != std::string::npos; }, 10))
      << ReadFile(settingsFile);
  Image faster(1920, 1080);
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Diff(i, options, kFirstValue) > 2; }, 10, &faster, "faster"));
  p.take("options-faster", faster);
  key("Escape");
  backOnMenu("options");

  // The credits, a page down and then to their end, where a further page changes nothing.
  key("c");
  const Image creditsTop = arrive(credits, "credits");
  key("Next");
  Image paged(1920, 1080);
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Diff(i, creditsTop, kCreditRows) > 8; }, 10, &paged, "paged"));
  p.take("credits-page-down", settled());
  key("End");
  Image end(1920, 1080);
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Diff(i, paged, kCreditRows) > 8; }, 10, &end, "credits-end"));
  end = settled();
  p.take("credits-end", end);
  key("Next");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(Diff(now(), end, kCreditRows), 1) << "the credits went on past their end";
  key("Escape");
  backOnMenu("credits");

  // The tutorial's first objective, then out through the pause menu. In a match the pointer waits
  // in the middle, away from the edges that scroll the view.
  move(960, 500);
  tutorialFirstObjective(p);
  leaveMatch("tutorial");

  // A skirmish: orders, a quicksave, a quickload that brings the saved match back, the pause menu and
  // an export of the replay.
  key("Return");
  setupFrame();
  key("3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  p.take("skirmish", now());
  orderWorkers(p);
  const fs::path quicksave = folder() / "saves" / "quicksave.json";
  ASSERT_FALSE(fs::exists(quicksave));
  key("F5");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(quicksave); }, 10)) << "no quicksave";
  p.take("quicksaved", settled());
  const size_t recordings = jsonl(replays(), "replay-").size();
  // The second F9 must follow within 3 s: the picture of the first is written to disk after it.
  key("F9");
  const Image asked = settled();
  key("F9");
  p.take("quickload-asked", asked);
  EXPECT_TRUE(WaitFor([&] { return jsonl(replays(), "replay-").size() > recordings; }, 30))
      << "the quickload started no new match";
  matchFrame(&shown);
  // The restored match has the Battery Bank the quicksave held.
  EXPECT_TRUE(waitFrame(hasBatteryBank, 20)) << "the quickloaded match lost what was built";
  p.take("quickloaded", settled());

  std::this_thread::sleep_for(std::chrono::seconds(2));  // a few frames for the replay
  pauseMenuRow(5, p, "pause-menu");                      // "Export replay"
  std::vector<fs::path> exports;
  EXPECT_TRUE(WaitFor([&] { return !(exports = jsonl(replays(), "export-")).empty(); }, 10)) << "no export";
  p.take("exported", settled());
  if (!exports.empty()) {
    // A copy of the recording, which stopped there.
    const auto recorded = jsonl(replays(), "replay-");
    const std::string copy = ReadFile(exports[0]);
    EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(), [&](const fs::path& r) {
      return ReadFile(r) == copy;
    })) << "the export is no copy of a recording";
    EXPECT_GT(std::count(copy.begin(), copy.end(), '\n'), 1) << "the export holds no frame";
  }
  leaveMatch("skirmish");

  // The newest recording in the viewer: it plays, and Esc returns.
  key("r");
  Image library(1920, 1080);
  ASSERT_TRUE(waitShot(ListShown, 20, &library, "library"));
  library = settled();
  p.take("replay-library", library);
  click(960, ListRow(0).y + 25);
  Image viewer(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return Diff(i, library, {0, 0, 1920, 1080}) > 8;
      },
      20, &viewer, "viewer"));
  move(960, 540);
  p.take("replay-viewer", settled());
  key("Escape");
  backOnMenu("replay");

  // The editor: a new map with four pieces, saved, listed, reopened with them.
  key("e");
  Image list(1920, 1080);
  ASSERT_TRUE(
      waitShot([](const Image& i) { return MapListShown(i) && Plate(i, kBlankMap); }, 20, &list, "map-list"));
  click(960, kBlankMap.y + 25);
  Image blank(1920, 1080);
  ASSERT_TRUE(waitShot(EditorShown, 60, &blank, "blank-map"));
  blank = settled();
  Image placed = blank;
  for (const auto& piece : kMapPieces) place(piece.brush, piece.x, piece.y, piece.box, placed, piece.what);
  key("ctrl+s");
  std::vector<fs::path> maps;
  EXPECT_TRUE(WaitFor(
      [&] {
        maps.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder() / "maps", ec)) maps.push_back(e.path());
        return !maps.empty();
      },
      20))
      << "no map file";
  p.take("map-saved", settled());
  key("Escape");
  ASSERT_TRUE(waitShot([](const Image& i) { return MapListShown(i) && Plate(i, ListRow(1)); }, 20, nullptr,
                       "map-listed"));
  p.take("map-listed", settled());
  click(960, ListRow(1).y + 25);
  Image reopened(1920, 1080);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        return EditorShown(i) && std::all_of(std::begin(kMapPieces), std::end(kMapPieces),
                                             [&](const MapPiece& m) { return Diff(i, blank, m.box) > 4; });
      },
      60, &reopened, "map-reopened"));
  p.take("map-reopened", settled());
  key("Escape");
  EXPECT_TRUE(waitShot(MapListShown, 20, nullptr, "map-list-again"));
  key("Escape");
  backOnMenu("editor");

  // A crafted last stand, loaded and won; Esc after the end goes to the menu.
  winLastStand(p);
  key("Escape");
  backOnMenu("score");

  // The online screen, with no server to reach: the welcome page, and Esc back.
  key("n");
  EXPECT_TRUE(waitShot(PanelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240), 30, nullptr, "online"));
  p.take("online", settled());
  key("Escape");
  backOnMenu("online");

  // Esc warns, a second Esc quits.
  key("Escape");
  Image warned(1920, 1080);
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Diff(i, menu, kBlurb) > 8; }, 2.5, &warned, "quit-warning"));
  secondEscQuits();
  p.take("quit-warning", warned);

  // Nothing on the way failed, crashed or (in a sanitized build) was reported.
  const std::string log = ReadFile(folder() / "corvalinth.log");
  EXPECT_EQ(log.find(" failed"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(folder() / "crash.log"), "");
  const std::string out = game->output();
  for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"}) {
    EXPECT_EQ(out.find(report), std::string::npos) << out;
  }
  std::printf("the tour took %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace
}  // namespace corv::e2e
