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
#include <map>
#include <memory>
#include <regex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/harness.h"
#include "tests/xprobe/xprobe.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;
using nlohmann::json;

// The HUD at 1920 × 1080 and scale 1.
constexpr Rect kConsole{0, 808, 1920, 272};
constexpr Rect kMinimap{13, 855, 208, 208};
constexpr Rect kMenuButton{1064, 4, 40, 30};
constexpr Rect kCard{1562, 860, 5 * 69, 3 * 69};
constexpr int kPadTop = 46, kPadBottom = 238;  // the camera's overscroll under the tab and the console
// The match set-up's cards and its Start button.
constexpr Rect kCards[3] = {{114, 150, 540, 580}, {690, 150, 540, 580}, {1266, 150, 540, 580}};
constexpr Rect kStartMatch{1406, 776, 400, 84};

// The last whole frame of the newest replay in dir: {"tick": ..., "world": {...}}.
std::optional<json> newestFrame(const fs::path& dir) {
  std::error_code ec;
  fs::path newest;
  fs::file_time_type when{};
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".jsonl" || e.path().filename().string().rfind("replay-", 0) != 0) continue;
    if (newest.empty() || e.last_write_time() > when) {
      newest = e.path();
      when = e.last_write_time();
    }
  }
  if (newest.empty()) return std::nullopt;
  const std::string text = ReadFile(newest);
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return std::nullopt;
  const size_t start = text.rfind('\n', end - 1);
  if (start == std::string::npos) return std::nullopt;  // only the header
  json j = json::parse(text.substr(start + 1, end - start - 1), nullptr, false);
  if (j.is_discarded() || !j.contains("world")) return std::nullopt;
  return j;
}

struct Box {
  double x, y, w, h;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};
Box boxOf(const json& e) {
  return {e.value("X", 0.0), e.value("Y", 0.0), e.value("Width", 0.0), e.value("Height", 0.0)};
}

class Match : public GameWindowTest {
 protected:
  void launch() { GameWindowTest::launch(Options{.pointerX = 960, .pointerY = 500}); }
  Image now() {
    auto g = grab();
    return g ? *g : Image(1920, 1080);
  }
  void setupFrame() {
    ASSERT_TRUE(waitShot([](const Image& i) { return Plate(i, kCards[1]) && Plate(i, kStartMatch); }, 60, nullptr,
                         "setup"));
  }
  // Waits for the match's HUD; the picture in out.
  void matchFrame(Image* out) {
    ASSERT_TRUE(waitShot(MatchShown, 60, out, "match")) << game->output();
  }
  void move(double px, double py) {
    ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(std::lround(px)) + " " +
                           std::to_string(std::lround(py))));
  }
  void click(double px, double py, int button = 1) {
    move(px, py);
    ASSERT_TRUE(x->xdotool("click " + std::to_string(button)));
  }
  void drag(double x0, double y0, double x1, double y1) {
    move(x0, y0);
    ASSERT_TRUE(x->xdotool("mousedown 1"));
    for (int k = 1; k <= 6; k++) {
      move(x0 + (x1 - x0) * k / 6, y0 + (y1 - y0) * k / 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(x->xdotool("mouseup 1"));
  }
  // Leaves a running match through the pause menu: Esc opens it, Up wraps to "Leave match", which
  // asks for a second Enter.
  void leaveMatch() {
    key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    key("Up");
    key("Return");
    key("Return");
    menuFrame();
  }
  // Waits until the newest whole replay frame satisfies ok.
  std::optional<json> waitFrame(const std::function<bool(const json&)>& ok, double seconds) {
    std::optional<json> got;
    WaitFor(
        [&] {
          got = newestFrame(replays());
          return got && ok(*got);
        },
        seconds);
    if (got && ok(*got)) return got;
    return std::nullopt;
  }
};

// The viewport a match starts with: centred on (cx, cy), kept within the world and the HUD's pads.
std::pair<double, double> startView(double cx, double cy, double worldW, double worldH) {
  const double vx = std::clamp(std::trunc(cx) - 960, 0.0, worldW - 1920);
  const double vy = std::clamp(std::trunc(cy) - 540, static_cast<double>(-kPadTop), worldH + kPadBottom - 1080);
  return {vx, vy};
}

// Whether a world point is at least r from every unit, building and node of the world.
bool open(const json& w, double px, double py, double r) {
  for (const char* kind : {"Units", "Buildings", "Nodes"}) {
    if (!w.contains(kind)) continue;
    for (const auto& [id, e] : w[kind].items()) {
      const Box b = boxOf(e);
      const double dx = std::max({b.x - px, 0.0, px - (b.x + b.w)});
      const double dy = std::max({b.y - py, 0.0, py - (b.y + b.h)});
      if (std::hypot(dx, dy) < r) return false;
    }
  }
  return true;
}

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

  // Where the headquarters stands, from the replay's first frame.
  auto first = waitFrame([](const json&) { return true; }, 20);
  ASSERT_TRUE(first) << "no replay frame";
  const json& w0 = (*first)["world"];
  const double worldW = w0.value("WorldW", 0.0), worldH = w0.value("WorldH", 0.0);
  std::optional<Box> hq;
  for (const auto& [id, b] : w0["Buildings"].items()) {
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 16) hq = boxOf(b);
  }
  ASSERT_TRUE(hq) << "no Foundry of player 0";
  const auto [vx, vy] = startView(hq->cx(), hq->cy(), worldW, worldH);
  const double hx = hq->cx() - vx, hy = hq->cy() - vy;  // its centre on screen

  // A box around the base selects the workers: the card shows the build slots.
  const Image before = now();
  drag(std::max(40.0, hx - 420), std::max(60.0, hy - 300), std::min(1880.0, hx + 420), std::min(790.0, hy + 300));
  Image card(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, before, kCard.x, kCard.y, kCard.w, kCard.h) > 2; },
                       10, &card, "card"));
  Shot(shots, "03-selected.png", card);

  // Open ground for the move and room for a Battery Bank beside the base, both on screen.
  auto findOpen = [&](double r, std::initializer_list<std::pair<double, double>> offsets) {
    for (auto [dx, dy] : offsets) {
      const double sx = hx + dx, sy = hy + dy;
      if (sx < 80 || sy < 80 || sx > 1840 || sy > 760) continue;
      if (open(w0, sx + vx, sy + vy, r)) return std::make_pair(sx, sy);
    }
    return std::make_pair(-1.0, -1.0);
  };
  const auto [mx, my] = findOpen(60, {{-350, -220}, {350, -220}, {-350, 200}, {350, 200}, {-500, 0}, {500, 0}});
  ASSERT_GE(mx, 0) << "no open ground near the base";
  const auto [bx, by] = findOpen(90, {{0, 200}, {0, -200}, {220, 0}, {-220, 0}, {200, 200}, {-200, -200}});
  ASSERT_GE(bx, 0) << "no room beside the base";
  click(mx, my, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  key("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  click(bx, by);
  Shot(shots, "04-ordered.png", now());

  const double tx = mx + vx, ty = my + vy;
  // The workers on their way to the point or there, and the Battery Bank's site where it was put.
  auto moved = [&](const json& f) {
    const json& w = f["world"];
    int movers = 0;
    bool placed = false;
    for (const auto& [id, u] : w["Units"].items()) {
      if (u.value("OwnerID", -1) != 0 || u.value("Type", -1) != 20) continue;
      bool ordered = false;
      if (w.contains("Commands") && w["Commands"].contains(id)) {
        const json& c = w["Commands"][id];
        ordered = c.value("Type", -1) == 1 && std::hypot(c.value("TargetX", 0.0) - tx, c.value("TargetY", 0.0) - ty) < 80;
      }
      if (ordered || std::hypot(boxOf(u).cx() - tx, boxOf(u).cy() - ty) < 80) movers++;
    }
    for (const auto& [id, b] : w["Buildings"].items()) {
      if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 20 &&
          std::hypot(boxOf(b).cx() - (bx + vx), boxOf(b).cy() - (by + vy)) < 80)
        placed = true;
    }
    return movers >= 3 && placed;
  };
  auto later = waitFrame(moved, 30);
  EXPECT_TRUE(later) << "the replay never showed the workers moving and a Battery Bank placed";
  Shot(shots, "05-orders-done.png", now());
  leaveMatch();
}

TEST_F(Match, TheTutorialAdvancesWhenAWorkerIsTrained) {
  launch();
  menuFrame();
  key("t");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shown = now();
  Shot(shots, "01-objective.png", shown);
  // The objective banner stands at the top, left of the Menu button; the feed's lines above the
  // control-group strip.
  constexpr Rect kObjective{560, 2, 480, 36};
  constexpr Rect kFeed{470, 700, 700, 150};
  EXPECT_GT(Spread(shown, kObjective), 6);
  key("BackSpace");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("q");
  Shot(shots, "02-training.png", now());
  // The start's feed line has gone by the time the worker is out: a line in the feed is new.
  Image advanced(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, shown, kObjective.x, kObjective.y, kObjective.w,
                                                             kObjective.h) > 3; },
                       60, &advanced, "advanced"));
  EXPECT_TRUE(waitShot([&](const Image& i) { return Spread(i, kFeed) > 6; }, 3, &advanced, "feed"));
  Shot(shots, "03-advanced.png", advanced);
  leaveMatch();
}

TEST_F(Match, ALastStandEndsInVictoryAndTheScore) {
  fs::create_directories(folder() / "saves");
  const std::string cmd = std::string(CORV_BIN_DIR) + "/corv_savegen '" + (folder() / "saves").string() + "' victory";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  launch();
  menuFrame();
  key("l");
  ASSERT_TRUE(waitShot([](const Image& i) { return PlateContrast(i, 660, 180, 600, 50) > 10; }, 20, nullptr, "list"));
  click(960, 205);
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot(shots, "01-last-stand.png", now());

  // The Foundry's centre is the world's middle (1500, 1000): the view starts at (540, 460). The
  // Clankers stand at x 1100-1260, y 1100-1180; the Battery Bank at (1700, 960).
  drag(530, 610, 820, 770);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(shots, "02-army.png", now());
  const Image before = now();
  click(1700 - 540 + 24, 960 - 460 + 24, 3);
  auto decided = waitFrame([](const json& f) { return f["world"].value("WinnerID", -1) == 0; }, 90);
  ASSERT_TRUE(decided) << "the replay never named player 0 the winner";
  // The banner over the middle of the screen.
  Image banner(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, before, 460, 380, 1000, 200) > 6; }, 5, &banner,
                       "victory"));
  Shot(shots, "03-victory.png", banner);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const Image score = now();
  Shot(shots, "04-score.png", score);
  EXPECT_GT(MeanDiff(score, banner, 400, 250, 1120, 500), 3) << "the score panel replaced the banner";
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
  auto f = newestFrame(replays());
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
    if (e.path().extension() == ".jsonl" && e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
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
    if (u.value("OwnerID", -1) == 0 && u.value("Alive", true)) out[id] = {boxOf(u).cx(), boxOf(u).cy()};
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
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 16) hq = boxOf(b);
  }
  ASSERT_TRUE(hq);
  const auto [vx, vy] = startView(hq->cx(), hq->cy(), w0.value("WorldW", 0.0), w0.value("WorldH", 0.0));
  const double hx = hq->cx() - vx, hy = hq->cy() - vy;
  drag(std::max(40.0, hx - 420), std::max(60.0, hy - 300), std::min(1880.0, hx + 420), std::min(790.0, hy + 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double mx = -1, my = -1;
  for (auto [dx, dy] : {std::pair{-600.0, -250.0}, {600.0, -250.0}, {-600.0, 220.0}, {600.0, 220.0}}) {
    const double sx = hx + dx, sy = hy + dy;
    if (sx >= 80 && sy >= 80 && sx <= 1840 && sy <= 760 && open(w0, sx + vx, sy + vy, 60)) {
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
      if (it != savedUnits.end() && std::hypot(at.first - it->second.first, at.second - it->second.second) > 250) far++;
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
  int back = 0, checked = 0;
  for (const auto& [id, at] : mineOf(first["world"])) {
    const auto it = savedUnits.find(id);
    if (it == savedUnits.end()) continue;
    checked++;
    if (std::hypot(at.first - it->second.first, at.second - it->second.second) < 100) back++;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(back, checked) << "the resumed match's first frame has the units where they were saved";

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
  EXPECT_TRUE(waitShot([&](const Image& i) { return Plate(i, row(0)) && Plate(i, row(2)) && !Plate(i, row(3)); }, 20,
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
