// A match played as a player plays it, on an X server of its own (1920 × 1080) with a fresh home
// folder and silent audio, driven by xdotool: a skirmish from the menu with a box selection and
// orders, the tutorial's first objective, a crafted last stand won to the score screen, and a
// sandbox that never ends; the pause menu's quicksave, quickload and replay export, and a match
// ended by closing the window. Orders are checked in the match's own auto-recorded replay; the screen
// by probes at the HUD's 1920 × 1080 layout. Pictures of each stage go to build/e2e/<test>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <optional>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/xprobe/xprobe.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;
using nlohmann::json;

class Match : public GameWindowTest {
 protected:
  void launch() { GameWindowTest::launch(Options{.pointerX = 960, .pointerY = 500}); }
};

TEST_F(Match, ASkirmishStartsAndTakesSelectionAndOrders) {
  launch();
  menuFrame();
  key("Return");
  setupFrame();
  key("3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "01-setup.png", now());
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shown = now();
  Shot(shots, "02-match.png", shown);
  EXPECT_GT(Spread(shown, kConsole), 8);
  EXPECT_GT(Spread(shown, kMinimap), 4);
  EXPECT_GT(Spread(shown, kMenuButton), 4);

  Pictures p{shots, 3};
  orderWorkers(p);
  leaveMatch();
}

TEST_F(Match, TheTutorialAdvancesWhenAWorkerIsTrained) {
  launch();
  menuFrame();
  Pictures p{shots, 1};
  tutorialFirstObjective(p);
  leaveMatch();
}

TEST_F(Match, ALastStandEndsInVictoryAndTheScore) {
  launch();
  menuFrame();
  Pictures p{shots, 1};
  winLastStand(p);
  key("Escape");
  menuFrame();
}

TEST_F(Match, ASandboxHasNoEnd) {
  launch();
  menuFrame();
  key("s");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const Image later = now();
  Shot(shots, "01-sandbox-20s.png", later);
  EXPECT_TRUE(MatchShown(later));
  auto f = NewestFrame(replays());
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["world"].value("WinnerID", -1), -1);
  EXPECT_GT((*f)["tick"].get<int>(), 300) << "the match ran";
  leaveMatch();
}

// ---- the pause menu's commands: quicksave, quickload, export, and the window's end ----

// The replay files of a folder whose names start with prefix, in name order.
std::vector<fs::path> filesOf(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".jsonl" && e.path().filename().string().rfind(prefix, 0) == 0)
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The whole lines of a replay file after its header, parsed (a torn or bad line as discarded).
std::vector<json> framesOf(const fs::path& p) {
  const std::string text = ReadFile(p);
  std::vector<json> out;
  size_t at = text.find('\n');
  while (at != std::string::npos) {
    const size_t next = text.find('\n', at + 1);
    if (next == std::string::npos) break;
    out.push_back(json::parse(text.substr(at + 1, next - at - 1), nullptr, false));
    at = next;
  }
  return out;
}

// Whether the file ends with a whole line that parses as a frame.
bool lastLineWhole(const fs::path& p) {
  const std::string text = ReadFile(p);
  if (text.empty() || text.back() != '\n') return false;
  const size_t from = text.rfind('\n', text.size() - 2);
  if (from == std::string::npos) return false;
  const json j = json::parse(text.substr(from + 1), nullptr, false);
  return j.is_object() && j.contains("world");
}

// Player 0's units of a world, by ID: their centres.
std::map<std::string, std::pair<double, double>> mineOf(const json& w) {
  std::map<std::string, std::pair<double, double>> out;
  for (const auto& [id, u] : w["Units"].items()) {
    if (u.value("OwnerID", -1) == 0 && u.value("Alive", true)) out[id] = {BoxOf(u).cx(), BoxOf(u).cy()};
  }
  return out;
}

TEST_F(Match, F5SavesF9TwiceResumesTheSaveAndTheExportCopiesTheRecording) {
  launch();
  menuFrame();
  key("Return");
  setupFrame();
  key("3");
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shot(shots, "01-match.png", now());

  // F5: the quicksave slot, as the load screen reads it.
  const fs::path save = folder() / "saves" / "quicksave.json";
  key("F5");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(save); }, 10)) << game->output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "02-quicksaved.png", now());
  EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms(0644));
  const json saved = json::parse(ReadFile(save), nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["label"], "Quicksave");
  EXPECT_EQ(saved["version"], 1);
  const auto savedUnits = mineOf(saved["world"]);
  ASSERT_FALSE(savedUnits.empty());

  // The workers walk away from the base.
  const json& w0 = saved["world"];
  std::optional<Box> hq;
  for (const auto& [id, b] : w0["Buildings"].items()) {
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 16) hq = BoxOf(b);
  }
  ASSERT_TRUE(hq);
  const auto [vx, vy] = StartView(hq->cx(), hq->cy(), w0.value("WorldW", 0.0), w0.value("WorldH", 0.0));
  const double hx = hq->cx() - vx, hy = hq->cy() - vy;
  drag(std::max(40.0, hx - 420), std::max(60.0, hy - 300), std::min(1880.0, hx + 420),
       std::min(790.0, hy + 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double mx = -1, my = -1;
  for (auto [dx, dy] : {std::pair{-600.0, -250.0}, {600.0, -250.0}, {-600.0, 220.0}, {600.0, 220.0}}) {
    const double sx = hx + dx, sy = hy + dy;
    if (sx >= 80 && sy >= 80 && sx <= 1840 && sy <= 760 && OpenGround(w0, sx + vx, sy + vy, 60)) {
      mx = sx;
      my = sy;
      break;
    }
  }
  ASSERT_GE(mx, 0) << "no open ground away from the base";
  click(mx, my, 3);
  const auto movedAway = [&](const json& f) {
    int far = 0;
    for (const auto& [id, at] : mineOf(f["world"])) {
      const auto it = savedUnits.find(id);
      if (it != savedUnits.end() &&
          std::hypot(at.first - it->second.first, at.second - it->second.second) > 250)
        far++;
    }
    return far >= 3;
  };
  auto moved = waitFrame(movedAway, 40);
  ASSERT_TRUE(moved) << "the workers never walked away";
  Shot(shots, "03-moved.png", now());

  // F9, F9: the match starts again from the save, with a replay of its own.
  const auto before = filesOf(replays(), "replay-");
  ASSERT_EQ(before.size(), 1u);
  key("F9");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("F9");
  ASSERT_TRUE(WaitFor([&] { return filesOf(replays(), "replay-").size() == 2; }, 30)) << game->output();
  EXPECT_TRUE(lastLineWhole(before[0])) << "the left match's replay was flushed whole";
  fs::path resumed;
  for (const auto& p : filesOf(replays(), "replay-"))
    if (p != before[0]) resumed = p;
  ASSERT_TRUE(WaitFor([&] { return !framesOf(resumed).empty(); }, 30));
  matchFrame(&shown);
  Shot(shots, "04-resumed.png", now());
  const json first = framesOf(resumed).front();
  ASSERT_TRUE(first.is_object());
  // The recording keeps one frame in 20 steps, so its first frame lies up to 20 steps after the save,
  // and the workers may have been on their way somewhere when it was taken: each is at most as far from
  // its saved place as its speed carries it in those steps (20 steps a second). The walk away before
  // F9 took them more than 250 pixels, farther than a worker goes in 20 steps.
  const int steps = first.value("tick", -1) - w0.value("TickNum", -1);
  EXPECT_GE(steps, 0) << "the resumed recording starts before the save";
  EXPECT_LE(steps, 20) << "the resumed recording's first frame is not its first 20 steps";
  int back = 0, checked = 0;
  std::ostringstream where;
  where << std::fixed << std::setprecision(0);
  for (const auto& [id, at] : mineOf(first["world"])) {
    const auto it = savedUnits.find(id);
    if (it == savedUnits.end()) continue;
    checked++;
    const json& u = w0["Units"][id];
    const double speed = std::max(u.value("Speed", 0.0), u.value("BaseSpeed", 0.0));
    const double reach = speed * std::clamp(steps, 0, 20) / 20.0 + 16;
    const double d = std::hypot(at.first - it->second.first, at.second - it->second.second);
    if (d <= reach) back++;
    where << " " << id << " at (" << at.first << ", " << at.second << "), saved at (" << it->second.first
          << ", " << it->second.second << "), reach " << reach << ";";
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(back, checked) << "the resumed match's first frame (step " << first.value("tick", -1)
                           << ") has the units where the save (step " << w0.value("TickNum", -1)
                           << ") left them:" << where.str();

  // Esc, Down to "Export replay", Enter: a copy of this match's recording.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  key("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "05-menu.png", now());
  for (int i = 0; i < 5; i++) key("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Shot(shots, "06-export-row.png", now());
  key("Return");
  ASSERT_TRUE(WaitFor([&] { return filesOf(replays(), "export-").size() == 1; }, 20)) << game->output();
  const fs::path exported = filesOf(replays(), "export-").front();
  EXPECT_TRUE(std::regex_match(exported.filename().string(), std::regex(R"(export-\d+\.jsonl)")))
      << exported.filename();
  EXPECT_TRUE(WaitFor([&] { return ReadFile(exported) == ReadFile(resumed); }, 20))
      << "the export is not the recording byte for byte";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "07-exported.png", now());

  // Leaving, the library lists both recordings and the export.
  leaveMatch();
  key("r");
  Image library(1920, 1080);
  const auto row = [](int i) { return Rect{660, 180 + 60 * i, 600, 50}; };
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Plate(i, row(0)) && Plate(i, row(2)) && !Plate(i, row(3)); }, 20,
               &library, "library"));
  Shot(shots, "08-library.png", library);
  key("Escape");
  menuFrame();
}

TEST_F(Match, QuickloadWithoutASaveAndQuicksaveIntoAFileLogWhy) {
  // A regular file where the saves folder belongs.
  fs::create_directories(folder());
  std::ofstream(folder() / "saves") << "not a folder";
  launch();
  menuFrame();
  key("Return");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const fs::path log = folder() / "corvalinth.log";
  key("F9");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("F9");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("quickload failed:") != std::string::npos; }, 10))
      << ReadFile(log);
  Shot(shots, "01-no-quicksave.png", now());
  key("F5");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("quicksave failed:") != std::string::npos; }, 10))
      << ReadFile(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Image after = now();
  Shot(shots, "02-quicksave-failed.png", after);
  EXPECT_TRUE(MatchShown(after)) << "the match goes on";
  leaveMatch();
}

TEST_F(Match, AMatchEndedByClosingTheWindowLeavesAWholeReplay) {
  launch();
  menuFrame();
  key("Return");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  // A few frames recorded, then the window closes as a window manager closes it.
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto f = filesOf(replays(), "replay-");
        return !f.empty() && framesOf(f[0]).size() >= 3;
      },
      60))
      << "the match recorded too little";
  Shot(shots, "01-before-closing.png", now());
  ::setenv("DISPLAY", x->display().c_str(), 1);
  ASSERT_TRUE(xprobe::SendDeleteWindow(win));
  EXPECT_EQ(game->wait(30), 0) << game->output();
  const auto files = filesOf(replays(), "replay-");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(lastLineWhole(files[0])) << "the replay's last line is torn";
  EXPECT_GE(framesOf(files[0]).size(), 3u);
}

}  // namespace
}  // namespace corv::e2e
