// The online screen's players for the end-to-end tests: typing a name and a server address, a player's
// game with its home folder, the tabs and notices of "Play Online", and the orders and the surrender of an
// online match, read back from the replays the games record.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grevel/render/font.h"
#include "internal/domain/building/building.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/panel.h"
#include "tests/e2e/harness.h"

namespace corv::e2e {

// The X key name of a character of a name or an address.
inline std::string keyName(char c) {
  switch (c) {
    case ':':
      return "colon";
    case '/':
      return "slash";
    case '.':
      return "period";
    case '-':
      return "minus";
    case ' ':
      return "space";
    default:
      return std::string(1, c);
  }
}

// What a test types and clicks with, the settings file it reads back, and its wait for a picture.
struct keyboard {
  std::function<void(const std::string&)> key, type;
  std::function<void(int, int)> click;
  std::function<std::string()> settings;
  std::function<bool(const std::function<bool(const grevel::render::Image&)>&, double, const std::string&)>
      waitShot;
};

// Saves a name (and a server address unless empty) the way a player does: typed into the fields and
// Enter, on the welcome page or, once a name is saved, on "Name & Server". Whether it was saved is
// read back from the settings file.
inline bool saveIdentity(const keyboard& k, const std::string& name, const std::string& address) {
  // Without a saved name the welcome page shows, with its fields one body row lower.
  const bool welcome = k.settings().find("\"playerName\"") == std::string::npos;
  if (!welcome) {
    k.click(310, 534 + 31);  // the "Name & Server" tab
    if (!k.waitShot(PanelRow("Name & Server", 40, 64, kTitle, 240), 20, "name-and-server")) return false;
  }
  const int nameY = welcome ? 380 : 340, serverY = welcome ? 486 : 446;
  k.click(kPanelX + 60, nameY + 27);
  k.key("--repeat 20 BackSpace");
  k.type(name);
  if (!address.empty()) {
    k.click(kPanelX + 60, serverY + 27);
    k.key("--repeat 40 BackSpace");
    k.type(address);
  }
  k.key("Return");
  return WaitFor(
      [&] {
        const std::string s = k.settings();
        return s.find("\"playerName\": \"" + name + "\"") != std::string::npos &&
               (address.empty() || s.find("\"serverURL\": \"" + address + "\"") != std::string::npos);
      },
      10);
}

inline const grevel::render::Color kHighlight{120, 255, 190, 255}, kError{255, 170, 90, 255},
    kStatusInk{140, 150, 190, 255};

// One key at a time, each its own xdotool run, paced like a player's typing.
inline void type(GameWindow& g, const std::string& s) {
  for (char c : s) {
    ASSERT_TRUE(g.x->xdotool("key " + keyName(c))) << c;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// Where the pointer waits: below the panel, away from its fields and buttons.
inline const GameWindow::Options kPointerLow{.pointerX = 1800, .pointerY = 1000};

// One player's game: an X server, a home folder and the program, with the pictures named after the
// player.
struct player : GameWindow {
  std::string name;
  std::filesystem::path home, shots;

  void launch() {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    start(home, shots / (name + "-output.txt"), kPointerLow);
  }
  bool waitShot(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                const std::string& stage) {
    std::optional<grevel::render::Image> img;
    bool done = waitGrab(ok, seconds, &img);
    if (img) Shot(shots, (done ? "" : "failed-") + stage + "-" + name + ".png", *img);
    return done;
  }
  using GameWindow::key;
  std::string settings() const { return ReadFile(home / ".corvalinth" / "settings.json"); }
  std::string key() const {
    std::smatch m;
    const std::string s = settings();
    return std::regex_search(s, m, std::regex("\"playerKey\": \"([^\"]*)\"")) ? std::string(m[1]) : "";
  }
};

// The match's banner, centred on the screen in the HUD's face: the title 56 px high standing 56 px
// above the middle, the detail line in 30 px 20 px below it.
inline std::function<bool(const grevel::render::Image&)> bannerLine(const std::string& text, bool title) {
  const double size = title ? 56 : 30;
  const grevel::render::Color colour =
      title ? grevel::render::Color{255, 250, 240, 255} : grevel::render::Color{240, 236, 228, 255};
  auto font = draw::hudFont(colour, size);
  auto f = std::make_shared<LineFinder>(text, size, colour, font.ok() ? *font : nullptr);
  const double y = title ? 540 - 56 : 540 + 20;
  return [f, y](const grevel::render::Image& i) { return f->find(i, 100, 960, y) >= 0; };
}

// The tabs of "Play Online", one under the other at the left.
enum tab { tabRanked, tabCustom, tabLadder, tabProfile };
inline void openTab(player& p, tab t) { p.click(310, 230 + 76 * t + 31); }

// The Ranked and Custom pages show a notice such as "Last match: …" under the title and the line
// under it; the Ranked page has the player's standing above it once the profile has come.
inline std::function<bool(const grevel::render::Image&)> notice(const std::string& text) {
  auto first = PanelRow(text, 26, 44, kHighlight, 344),
       underStanding = PanelRow(text, 26, 44, kHighlight, 380);
  return [first, underStanding](const grevel::render::Image& i) { return first(i) || underStanding(i); };
}

// The replay files of a home folder, oldest first (their names carry the time they were started).
inline std::vector<std::filesystem::path> replayFiles(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home / ".corvalinth" / "replays", ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("replay-", 0) == 0 && e.path().extension() == ".jsonl") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The newest replay of a home folder as the game's own reader loads it, once it holds a frame.
inline std::optional<replay::Replay> newestReplay(const std::filesystem::path& home) {
  const auto files = replayFiles(home);
  if (files.empty()) return std::nullopt;
  auto r = replay::Load(files.back().string());
  if (!r.ok() || r->Frames.empty() || r->Frames.front().World == nullptr) return std::nullopt;
  return std::move(*r);
}

inline double centreDistance(const unit::Unit& u, double x, double y) {
  return std::hypot(u.X + u.Width / 2 - x, u.Y + u.Height / 2 - y);
}

// How many of owner's workers went for (x, y) between the replay's first and last frames: now
// within 100 of it, or 150 nearer to it than at first.
inline int workersGone(const replay::Replay& r, int owner, double x, double y) {
  const world::World& first = *r.Frames.front().World;
  const world::World* last = r.Frames.back().World.get();
  if (last == nullptr) return 0;
  int n = 0;
  for (const auto& [id, u] : last->Units) {
    if (u.OwnerID != owner || !unit::IsWorker(u.Type)) continue;
    const double now = centreDistance(u, x, y);
    const auto was = first.Units.find(id);
    if (now < 100 || (was != first.Units.end() && centreDistance(was->second, x, y) - now > 150)) n++;
  }
  return n;
}

// Whether a world point is at least r from every unit, building and node of the world.
inline bool openGround(const world::World& w, double px, double py, double r) {
  auto clear = [&](double x, double y, double bw, double bh) {
    const double dx = std::max({x - px, 0.0, px - (x + bw)});
    const double dy = std::max({y - py, 0.0, py - (y + bh)});
    return std::hypot(dx, dy) >= r;
  };
  for (const auto& [id, u] : w.Units) {
    if (!clear(u.X, u.Y, u.Width, u.Height)) return false;
  }
  for (const auto& [id, b] : w.Buildings) {
    if (!clear(b.X, b.Y, b.Width, b.Height)) return false;
  }
  for (const auto& [id, nd] : w.Nodes) {
    if (!clear(nd.X, nd.Y, 0, 0)) return false;
  }
  return true;
}

// What a player ordered: the point their workers were sent to, in the world.
struct order {
  bool given = false;
  double x = 0, y = 0;
};

// Selects the workers around the player's headquarters with a box and right-clicks open ground
// beside it, on the left for the first seat and on the right for the second, so each player's
// order is told apart from the other's in the replays, which hold both players' units.
inline order sendWorkers(player& p, int seat, const replay::Replay& r) {
  order o;
  const world::World& w = *r.Frames.front().World;
  const building::Building* hq = nullptr;
  for (const auto& [id, b] : w.Buildings) {
    if (b.OwnerID == seat && building::IsHQ(b.Type)) hq = &b;
  }
  if (hq == nullptr) {
    ADD_FAILURE() << p.name << ": no headquarters of seat " << seat << " in the replay's first frame";
    return o;
  }
  const auto [vx, vy] = StartView(hq->CenterX(), hq->CenterY(), w.WorldW, w.WorldH);
  const double hx = hq->CenterX() - vx, hy = hq->CenterY() - vy;
  const double side = seat == 0 ? -1 : 1;
  double mx = -1, my = -1;
  for (auto [dx, dy] :
       {std::pair{350.0, -220.0}, {350.0, 200.0}, {500.0, 0.0}, {300.0, -320.0}, {300.0, 320.0}}) {
    const double sx = hx + side * dx, sy = hy + dy;
    if (sx < 80 || sy < 80 || sx > 1840 || sy > 760) continue;
    if (openGround(w, sx + vx, sy + vy, 60)) {
      mx = sx;
      my = sy;
      break;
    }
  }
  if (mx < 0) {
    ADD_FAILURE() << p.name << ": no open ground beside the base";
    return o;
  }
  const auto move = [&](double px, double py) {
    EXPECT_TRUE(
        p.x->xdotool(fmt::format("mousemove --window {} {} {}", p.win, std::lround(px), std::lround(py))));
  };
  const grevel::render::Image before = p.grab().value_or(grevel::render::Image(1920, 1080));
  const double x0 = std::max(40.0, hx - 420), y0 = std::max(60.0, hy - 300);
  const double x1 = std::min(1880.0, hx + 420), y1 = std::min(790.0, hy + 300);
  move(x0, y0);
  EXPECT_TRUE(p.x->xdotool("mousedown 1"));
  for (int k = 1; k <= 6; k++) {
    move(x0 + (x1 - x0) * k / 6, y0 + (y1 - y0) * k / 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(p.x->xdotool("mouseup 1"));
  // The card shows the selection.
  EXPECT_TRUE(p.waitShot([&](const grevel::render::Image& i) { return Diff(i, before, kCard) > 2; }, 10,
                         "07-selected"));
  move(mx, my);
  EXPECT_TRUE(p.x->xdotool("click 3"));
  // The pointer waits on the console's empty part, away from the buttons with tooltips and from the
  // rows of the menu opened later.
  move(1100, 1000);
  o = {true, mx + vx, my + vy};
  return o;
}

// Opens the match's menu with Esc, goes up to its last row, "Surrender", and activates it twice:
// the first arms it, the second concedes.
inline void surrender(player& p, const std::string& stage) {
  // The menu's last row at 1920 × 1080, under "Resume", "Options" and "Tech tree and controls".
  constexpr Rect kLastRow{633, 609, 653, 46};
  const grevel::render::Image before = p.grab().value_or(grevel::render::Image(1920, 1080));
  p.key("Escape");
  grevel::render::Image shown = before;
  const auto changed = [&](Rect r, const std::string& what) {
    std::optional<grevel::render::Image> img;
    const grevel::render::Image was = shown;
    const bool done =
        p.waitGrab([&](const grevel::render::Image& i) { return Diff(i, was, r) > 2; }, 10, &img);
    if (img) {
      shown = *img;
      Shot(p.shots, (done ? "" : "failed-") + stage + "-" + what + "-" + p.name + ".png", *img);
    }
    EXPECT_TRUE(done) << p.name << ": " << what;
  };
  changed({660, 240, 600, 600}, "menu");
  // Up from "Resume" comes round to "Surrender"; Enter arms it ("Press again to confirm: "), and
  // the second Enter concedes.
  p.key("Up");
  changed(kLastRow, "focused");
  p.key("Return");
  changed(kLastRow, "confirm");
  p.key("Return");
}

// The port the match server says its lobby is at, once it has said so (20 s); 0 when it has not or
// has ended.
inline int lobbyPort(Program& server) {
  int port = 0;
  WaitFor(
      [&] {
        std::smatch m;
        const std::string out = server.output();
        if (std::regex_search(out, m, std::regex("ws://127\\.0\\.0\\.1:([0-9]+)/ws"))) port = std::stoi(m[1]);
        return port > 0 || !server.running();
      },
      20);
  return port;
}

// Our match server on this machine, on a free loopback port with a fresh ladder in work; its output in
// shots/server-output.txt. address is empty when it did not come up (the failure is the caller's to
// report, with output()).
struct matchServer {
  std::unique_ptr<Program> program;
  int port = 0;
  std::string address;

  matchServer(const std::filesystem::path& work, const std::filesystem::path& shots) {
    program = std::make_unique<Program>(
        std::vector<std::string>{std::string(CORV_BIN_DIR) + "/corvalinth-server", "--listen", "127.0.0.1:0",
                                 "--db", "sqlite:" + (work / "ladder.db").string()},
        std::vector<std::string>{}, work, shots / "server-output.txt");
    port = lobbyPort(*program);
    if (port > 0) address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  }
  std::string output() const { return program->output(); }
};

// Starts p's game in p.home (under work), opens "Play Online" from the menu and saves p's name and the
// server's address on the welcome page, as a newcomer does; p's pictures go to shots.
inline void goOnline(player& p, const std::filesystem::path& work, const std::filesystem::path& shots,
                     const std::string& address) {
  p.home = work / p.name;
  p.shots = shots;
  p.launch();
  ASSERT_TRUE(p.waitShot(MenuShown, 60, "00-menu"));
  p.key("n");
  ASSERT_TRUE(p.waitShot(PanelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240), 30, "01-welcome"));
  const keyboard k{[&](const std::string& s) { p.key(s); }, [&](const std::string& s) { type(p, s); },
                   [&](int px, int py) { p.click(px, py); }, [&] { return p.settings(); },
                   [&](const auto& ok, double seconds, const std::string& stage) {
                     return p.waitShot(ok, seconds, stage);
                   }};
  ASSERT_TRUE(saveIdentity(k, p.name, address)) << p.settings();
  ASSERT_TRUE(p.waitShot(PanelRow("Saved — you play as " + p.name, 26, 44, kHighlight, 344), 20, "02-saved"));
}

// Quits p's game from "Play Online" or the menu: Esc goes to the menu and Esc twice within 3 s there
// quits; pairs of Esc reach the end from either, without telling the screens apart by their pictures.
// The game's exit status, -1 when it has not ended.
inline int quitGame(player& p) {
  int status = -1;
  for (int pairs = 0; pairs < 4 && status == -1; ++pairs) {
    p.key("Escape");
    p.key("Escape");
    status = p.game->wait(5);
  }
  return status;
}

}  // namespace corv::e2e
