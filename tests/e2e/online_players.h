// What the online end-to-end tests share: a player's game with its own home folder and X server, saving
// a name and a server address the way a player does, the match server on this machine, and the texts
// read off the online screen and the match's banner.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "grevel/render/font.h"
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

// The tabs of "Play Online", one under the other at the left.
enum tab { tabRanked, tabCustom, tabLadder, tabProfile };
inline void openTab(player& p, tab t) { p.click(310, 230 + 76 * t + 31); }

// Starts the player's game, opens "Play Online" from the menu, and saves the player's name and the
// server's address there.
inline void openOnline(player& p, const std::string& address) {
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

// The Ranked and Custom pages show a notice such as "Last match: …" under the title and the line
// under it; the Ranked page has the player's standing above it once the profile has come.
inline std::function<bool(const grevel::render::Image&)> notice(const std::string& text) {
  auto first = PanelRow(text, 26, 44, kHighlight, 344),
       underStanding = PanelRow(text, 26, 44, kHighlight, 380);
  return [first, underStanding](const grevel::render::Image& i) { return first(i) || underStanding(i); };
}

}  // namespace corv::e2e
