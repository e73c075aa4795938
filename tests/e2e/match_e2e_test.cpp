// A match played as a player plays it, on an X server of its own (1920 × 1080) with a fresh home
// folder and silent audio, driven by xdotool: a skirmish from the menu with a box selection and
// orders, the tutorial's first objective, a crafted last stand won to the score screen, and a
// sandbox that never ends; the pause menu's quicksave, quickload and replay export, and a match
// ended by closing the window. Orders are checked in the match's own auto-recorded replay; the screen
// by probes at the HUD's 1920 × 1080 layout, and standing units by the game's own unit art. Pictures
// of each stage go to build/e2e/<test>/.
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

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/image.h"
#include "internal/engine/renderer/units.h"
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

// ---- the art a unit is drawn with ----

// The largest mean difference per channel between a unit's standing frame and the picture where
// it is drawn. A unit standing alone matches almost exactly; one partly behind a neighbour less.
constexpr double kArtDiff = 60;

// One standing frame of a type in an owner's colours, as the game paints it from its own art: its
// opaque pixels on a two-pixel grid, placed from the unit's ground point.
struct standingFrame {
  double gx = 0, gy = 0;  // the ground point in the frame, with the frame's padding
  struct dot {
    int x, y;
    grevel::render::Pixel p;
  };
  std::vector<dot> dots;
};

// The eight facings' standing frames of a type for an owner; none for a type without art.
const std::vector<standingFrame>& standingArt(unit::UnitType t, int owner) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  static std::map<std::pair<int, int>, std::vector<standingFrame>> made;
  grevel::fileutil::SetAssetFS(&tree);
  auto [it, added] = made.try_emplace({static_cast<int>(t), owner});
  if (!added) return it->second;
  const renderer::UnitArtPtr art = renderer::unitArtFor(t);
  if (!art) return it->second;
  const renderer::BankPtr bank = renderer::UnitRenderer::paintBank(art, owner);
  for (const auto& facing : bank->frames) {
    const renderer::ImagePtr& frame = facing[0];
    if (!frame) continue;
    // The game places a frame 4 pixels up and left of the ground point's offset (its padding).
    standingFrame f{art->gx + 4, art->gy + 4, {}};
    for (int j = 0; j < frame->height; j += 2)
      for (int i = 0; i < frame->width; i += 2)
        if (const auto p = frame->At(frame->minX + i, frame->minY + j); p.a == 255)
          f.dots.push_back({i, j, p});
    it->second.push_back(std::move(f));
  }
  return it->second;
}

// The unit art that best matches a picture where a unit stands: of every type in the colours of
// each owner given, each facing's standing frame placed as the game places it for the unit's centre
// (give or take two pixels), compared over the frame's opaque pixels. diff is the mean difference
// per channel of the best.
struct drawnArt {
  int type = -1, owner = -1;
  double diff = 1e9;
};
drawnArt artAt(const Image& img, const json& u, double vx, double vy, std::initializer_list<int> owners) {
  const Box b = BoxOf(u);
  drawnArt best;
  for (int t = 0; t < unit::NumUnitTypes; t++) {
    for (int owner : owners) {
      for (const standingFrame& f : standingArt(static_cast<unit::UnitType>(t), owner)) {
        const int x0 = static_cast<int>(std::floor(b.cx() - f.gx - vx));
        const int y0 = static_cast<int>(std::floor(b.cy() - f.gy - vy));
        for (int dy = -2; dy <= 2; dy++) {
          for (int dx = -2; dx <= 2; dx++) {
            double sum = 0;
            int n = 0;
            for (const auto& d : f.dots) {
              const int sx = x0 + dx + d.x, sy = y0 + dy + d.y;
              if (sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) continue;
              const auto q = img.At(sx, sy);
              sum += std::abs(d.p.r - q.r) + std::abs(d.p.g - q.g) + std::abs(d.p.b - q.b);
              n += 3;
            }
            if (n > 0 && sum / n < best.diff) best = {t, owner, sum / n};
          }
        }
      }
    }
  }
  return best;
}

// Every unit of a two-player world that stands on the screen (at the viewport vx, vy) is drawn with
// its own art: the best match of artAt is its type in its owner's colours, and a close one. What is
// not so (or that none is on the screen), else empty. The units must stand still, and the rival's
// be out of sight.
std::string misdrawn(const Image& img, const json& w, double vx, double vy) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1);
  int seen = 0;
  for (const auto& [id, u] : w["Units"].items()) {
    const Box b = BoxOf(u);
    if (!u.value("Alive", true) || b.cx() - vx < 60 || b.cx() - vx > 1860 || b.cy() - vy < 80 ||
        b.cy() - vy > kConsole.y - 40)
      continue;
    seen++;
    const drawnArt a = artAt(img, u, vx, vy, {0, 1});
    const int type = u.value("Type", -1), owner = u.value("OwnerID", -1);
    if (a.type != type || a.owner != owner || a.diff > kArtDiff)
      out << " unit " << id << " (type " << type << ", player " << owner << ") looks most like type "
          << a.type << " of player " << a.owner << " (difference " << a.diff << ");";
  }
  if (seen == 0) out << " no unit stands on the screen";
  return out.str();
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

  // The workers are sent to open ground beside the base and left standing there, unselected.
  const auto opening = waitFrame([](const json&) { return true; }, 20);
  ASSERT_TRUE(opening) << "no replay frame";
  const json& wf = (*opening)["world"];
  std::optional<Box> hq;
  for (const auto& [id, b] : wf["Buildings"].items()) {
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 16) hq = BoxOf(b);
  }
  ASSERT_TRUE(hq);
  const auto [vx, vy] = StartView(hq->cx(), hq->cy(), wf.value("WorldW", 0.0), wf.value("WorldH", 0.0));
  const double hx = hq->cx() - vx, hy = hq->cy() - vy;
  // Two open places on the screen, away from the base and far apart: where the workers stand, and
  // where they go next.
  std::vector<std::pair<double, double>> places;
  for (double sy = 150; sy <= 660; sy += 85)
    for (double sx = 200; sx <= 1720; sx += 95)
      if (std::hypot(sx - hx, sy - hy) >= 300 && OpenGround(wf, sx + vx, sy + vy, 80))
        places.push_back({sx, sy});
  std::pair<double, double> open[2];
  double gap = 0;
  for (const auto& p : places)
    for (const auto& q : places)
      if (const double d = std::hypot(p.first - q.first, p.second - q.second); d > gap) {
        gap = d;
        open[0] = p;
        open[1] = q;
      }
  ASSERT_GE(gap, 400) << "no two open places far apart on the screen";
  const auto selectAround = [&](double cx, double cy, double rx, double ry) {
    drag(std::max(40.0, cx - rx), std::max(60.0, cy - ry), std::min(1880.0, cx + rx),
         std::min(790.0, cy + ry));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  selectAround(hx, hy, 420, 300);
  click(open[0].first, open[0].second, 3);
  // Arrived with no order left: they stand still.
  const auto standing = [&](const json& f) {
    const auto mine = mineOf(f["world"]);
    if (mine.empty()) return false;
    for (const auto& [id, at] : mine) {
      if (f["world"]["Commands"].contains(id) ||
          std::hypot(at.first - vx - open[0].first, at.second - vy - open[0].second) > 150)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFrame(standing, 40)) << "the workers never stood still at the place they were sent";
  // A click on empty ground leaves nothing selected: no brackets or bars over the units.
  click(open[1].first, open[1].second);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // F5: the quicksave slot, as the load screen reads it.
  const fs::path save = folder() / "saves" / "quicksave.json";
  key("F5");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(save); }, 10)) << game->output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Image fresh = now();
  Shot(shots, "02-quicksaved.png", fresh);
  EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms(0644));
  const json saved = json::parse(ReadFile(save), nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["label"], "Quicksave");
  EXPECT_EQ(saved["version"], 1);
  const json& w0 = saved["world"];
  const auto savedUnits = mineOf(w0);
  ASSERT_FALSE(savedUnits.empty());
  // The picture of the new match, as the reference of what the check below expects: each worker
  // standing where the save has it, in its own art.
  EXPECT_EQ(misdrawn(fresh, w0, vx, vy), "") << "the new match";

  // The workers walk away.
  selectAround(open[0].first, open[0].second, 200, 160);
  click(open[1].first, open[1].second, 3);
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
  // The workers stand where the save left them, each drawn as the new match drew it (the camera
  // starts on the base again).
  std::string wrong;
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        wrong = misdrawn(i, w0, vx, vy);
        return wrong.empty();
      },
      20, &shown, "resumed-art"))
      << "the resumed match:" << wrong;
  Shot(shots, "04-resumed.png", shown);
  const json first = framesOf(resumed).front();
  ASSERT_TRUE(first.is_object());
  // The recording keeps one frame in 20 steps, so its first frame lies up to 20 steps after the save;
  // the workers stood still when it was made and had no orders, so each is where the save has it.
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
    const double d = std::hypot(at.first - it->second.first, at.second - it->second.second);
    if (d <= 1) back++;
    where << " " << id << " at (" << at.first << ", " << at.second << "), saved at (" << it->second.first
          << ", " << it->second.second << ");";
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
  EXPECT_TRUE(waitShot([&](const Image& i) { return ListShown(i) && Plate(i, row(2)) && !Plate(i, row(3)); },
                       20, &library, "library"));
  Shot(shots, "08-library.png", library);
  key("Escape");
  menuFrame();

  // Load game lists the quicksave alone; chosen, it resumes drawn as F9 resumed it.
  key("l");
  Image list(1920, 1080);
  ASSERT_TRUE(
      waitShot([&](const Image& i) { return ListShown(i) && !Plate(i, row(1)); }, 20, &list, "saves"));
  click(960, row(0).y + row(0).h / 2);
  matchFrame(&shown);
  EXPECT_TRUE(waitShot(
      [&](const Image& i) {
        wrong = misdrawn(i, w0, vx, vy);
        return wrong.empty();
      },
      20, &shown, "loaded-art"))
      << "the loaded match:" << wrong;
  Shot(shots, "09-loaded.png", shown);
  leaveMatch();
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
