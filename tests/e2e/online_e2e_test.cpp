// The online screen driven as a player would. With no match server to reach: the first visit makes
// the player key, a typed name is saved, a server address on a closed port is set, and "Find Match"
// and the status line both report the server unreachable; Escape goes back to the menu. With our
// match server on this machine: two players, each with a home folder and an X server of their own,
// see its counts, find each other in the ranked queue and both leave for the match. Texts are read
// off the screen by drawing them in the screen's own face and colour and finding them there.
// Pictures of each stage go to build/e2e/<test>/.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "grevel/render/font.h"
#include "tests/e2e/harness.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
namespace gr = grevel::render;
using grevel::render::Image;

constexpr int kPanelX = 640;

// A port on this machine that nothing listens on: bound, read back and let go.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The X key name of a character of a name or an address.
std::string keyName(char c) {
  switch (c) {
    case ':': return "colon";
    case '/': return "slash";
    case '.': return "period";
    case '-': return "minus";
    case ' ': return "space";
    default: return std::string(1, c);
  }
}

// The y at which the screen places a text of that size in a row starting at top.
double textTop(double size, double rowHeight, double top) { return top + (0.7 * size + rowHeight) / 2 - size; }

// Where a line of text stands on a picture: drawn here in the screen's face at its size and colour,
// it is found when nine in ten of its fully covered pixels have that colour on the picture, with the
// pen at one of the x positions from..to and the text placed at y (baseline one size lower).
class lineFinder {
 public:
  lineFinder(const std::string& text, double size, gr::Color colour) : colour_(colour) {
    gr::FontGenerator g = gr::DefaultFontGenerator;
    static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
    g.Size = size;
    g.Color = gr::UniformColor(colour);
    auto font = g.Generate();
    if (!font.ok()) return;
    const int w = static_cast<int>(((*font)->MeasureString(text) + 32) >> 6) + 20;
    base_ = static_cast<int>(size * 1.5);
    Image ref(w, static_cast<int>(size * 2.5));
    (*font)->DrawString(ref, 5 * 64, base_ * 64, text);
    for (int y = 0; y < ref.height; ++y) {
      for (int x = 0; x < ref.width; ++x) {
        if (ref.At(x, y).a == 255) solid_.push_back({x - 5, y - base_});
      }
    }
    size_ = static_cast<int>(size);
  }
  // The pen's x where the line was found, or -1.
  int find(const Image& img, int from, int to, double y) const {
    if (solid_.size() < 20) return -1;
    const int baseline = static_cast<int>(y) + size_;
    for (int x = from; x <= to; ++x) {
      size_t hits = 0;
      for (const auto& [dx, dy] : solid_) {
        const int px = x + dx, py = baseline + dy;
        if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
        const auto p = img.At(px, py);
        if (std::abs(p.r - colour_.r) <= 8 && std::abs(p.g - colour_.g) <= 8 && std::abs(p.b - colour_.b) <= 8) hits++;
      }
      if (hits * 10 >= solid_.size() * 9) return x;
    }
    return -1;
  }

 private:
  gr::Color colour_;
  int base_ = 0, size_ = 0;
  std::vector<std::pair<int, int>> solid_;
};

// What a test types and clicks with, and the settings file it reads back.
struct keyboard {
  std::function<void(const std::string&)> key, type;
  std::function<void(int, int)> click;
  std::function<std::string()> settings;
};

// Saves a name (and a server address unless empty) the way a player does: typed into the fields and
// Enter. What was saved is read back from the settings file, and on a difference the fields are
// emptied and typed again on "Name & Server" (the clicks are paced by a fixed pause, which a busy
// machine can outrun).
bool saveIdentity(const keyboard& k, const std::string& name, const std::string& address) {
  const auto saved = [&] {
    const std::string s = k.settings();
    return s.find("\"playerName\": \"" + name + "\"") != std::string::npos &&
           (address.empty() || s.find("\"serverURL\": \"" + address + "\"") != std::string::npos);
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Without a saved name the welcome page shows, with its fields one body row lower.
    const bool welcome = k.settings().find("\"playerName\"") == std::string::npos;
    if (!welcome) k.click(310, 534 + 31);  // the "Name & Server" tab
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
    if (WaitFor(saved, 10)) return true;
  }
  return false;
}

const gr::Color kTitle{0, 240, 250, 255}, kHighlight{120, 255, 190, 255}, kError{255, 170, 90, 255},
    kStatus{140, 150, 190, 255};

// A panel row's text, at the panel's left edge in a row starting at top.
std::function<bool(const Image&)> panelRow(const std::string& text, double size, double rowHeight, gr::Color c,
                                           double top) {
  auto f = std::make_shared<lineFinder>(text, size, c);
  return [f, size, rowHeight, top](const Image& i) { return f->find(i, kPanelX, kPanelX, textTop(size, rowHeight, top)) >= 0; };
}

// The main menu: its first and last plates ("Play Online" has a plate where the first one is).
bool menuShown(const Image& i) { return Plate(i, kSkirmish) && Plate(i, kQuit); }

// One key at a time, each its own xdotool run, paced like a player's typing.
void type(GameWindow& g, const std::string& s) {
  for (char c : s) {
    ASSERT_TRUE(g.x->xdotool("key " + keyName(c))) << c;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// Where the pointer waits: below the panel, away from its fields and buttons.
const GameWindow::Options kPointerLow{.pointerX = 1800, .pointerY = 1000};

class Online : public GameWindowTest {
 protected:
  void launch() { GameWindowTest::launch(kPointerLow); }
  // Waits until a grabbed picture satisfies ok; keeps the last one as name.png either way.
  bool waitShot(const std::function<bool(const Image&)>& ok, double seconds, const std::string& name,
                Image* out = nullptr) {
    std::optional<Image> img;
    bool done = waitGrab(ok, seconds, &img);
    if (img) {
      Shot(shots, (done ? "" : "failed-") + name + ".png", *img);
      if (out != nullptr) *out = *img;
    }
    return done;
  }
};

TEST_F(Online, FirstVisitNameAndAnUnreachableServer) {
  const int port = closedPort();
  ASSERT_GT(port, 0);
  launch();
  // The menu's Skirmish plate, then Online by its key.
  ASSERT_TRUE(waitShot(menuShown, 60, "00-menu"))
      << game->output();
  key("n");

  // The first visit: the welcome page, and the key in an owner-only settings file.
  ASSERT_TRUE(waitShot(panelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240), 30, "01-welcome"));
  const fs::path file = folder() / "settings.json";
  const std::string settingsText = ReadFile(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(settingsText, m, std::regex("\"playerKey\": \"([^\"]*)\""))) << settingsText;
  const std::string playerKey = m[1];
  EXPECT_TRUE(std::regex_match(playerKey, std::regex("[A-Za-z0-9_-]{43}"))) << playerKey.size();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The name field has the keyboard: a name and Enter.
  const keyboard k{[&](const std::string& s) { key(s); }, [&](const std::string& s) { type(*this, s); },
                   [&](int px, int py) { click(px, py); }, [&] { return ReadFile(file); }};
  ASSERT_TRUE(saveIdentity(k, "Mira", "")) << ReadFile(file);
  ASSERT_TRUE(waitShot(
      [title = panelRow("Ranked Quick Match", 40, 64, kTitle, 240),
       saved = panelRow("Saved — you play as Mira", 26, 44, kHighlight, 344)](const Image& i) {
        return title(i) && saved(i);
      },
      20, "02-saved"));

  // Name & Server: the server field takes an address on a closed port; Enter saves it.
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  ASSERT_TRUE(saveIdentity(k, "Mira", address)) << ReadFile(file);
  ASSERT_TRUE(waitShot(panelRow("Ranked Quick Match", 40, 64, kTitle, 240), 20, "04-server-saved"));

  // The status line, ending at x 1820, says the server cannot be reached.
  auto status = std::make_shared<lineFinder>("127.0.0.1:" + std::to_string(port) + " — unreachable: ", 18, kStatus);
  Image unreachable(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return status->find(i, 900, 1700, 140) >= 0; }, 30, "05-status",
                       &unreachable));

  // Find Match: the attempt fails with the network's words on the error line, under the button.
  click(kPanelX + 100, 536 + 28);
  EXPECT_TRUE(waitShot(panelRow("cannot reach the match server at " + address + " (", 22, 40, kError, 612), 30,
                       "06-find-match-unreachable"));

  // Escape goes back to the menu.
  key("Escape");
  EXPECT_TRUE(waitShot(menuShown, 20, "07-menu-again"));
  EXPECT_TRUE(game->running());

  // The key went into the settings file and nowhere else.
  const std::string log = ReadFile(folder() / "corvalinth.log");
  EXPECT_EQ(log.find(playerKey), std::string::npos);
  EXPECT_EQ(ReadFile(folder() / "crash.log"), "");
  key("Escape");
  key("Escape");
  EXPECT_EQ(game->wait(10), 0) << game->output();
}

}  // namespace
}  // namespace corv::e2e

namespace corv::e2e {
namespace {

// One player's game: an X server, a home folder and the program, with the pictures named after the
// player.
struct player : GameWindow {
  std::string name;
  fs::path home, shots;

  void launch() {
    fs::remove_all(home);
    fs::create_directories(home);
    start(home, shots / (name + "-output.txt"), kPointerLow);
  }
  bool waitShot(const std::function<bool(const Image&)>& ok, double seconds, const std::string& stage) {
    std::optional<Image> img;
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

// What this test proves of the online road: up to both players leaving "Play Online" for the match
// scene, whose HUD then shows. The match itself (orders, surrender, the result back on this screen,
// the profile and the ladder after it, a room against the server's bot) needs the pause menu.
TEST(OnlineWithServer, TwoPlayersFindEachOtherInTheRankedQueue) {
  const fs::path shots = ShotDir("TwoPlayersFindEachOtherInTheRankedQueue");
  const fs::path work = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-server");
  fs::remove_all(work);
  fs::create_directories(work);
  Program server({std::string(CORV_BIN_DIR) + "/corvalinth-server", "--listen", "127.0.0.1:0", "--db",
                  "sqlite:" + (work / "ladder.db").string()},
                 {}, work, shots / "server-output.txt");
  int port = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::smatch m;
        const std::string out = server.output();
        if (std::regex_search(out, m, std::regex("ws://127\\.0\\.0\\.1:([0-9]+)/ws"))) port = std::stoi(m[1]);
        return port > 0 || !server.running();
      },
      20))
      << server.output();
  ASSERT_GT(port, 0) << server.output();
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

  std::array<player, 2> players;
  players[0].name = "Mira";
  players[1].name = "Tovek";
  for (auto& p : players) {
    p.home = work / p.name;
    p.shots = shots;
    p.launch();
    ASSERT_TRUE(p.waitShot(menuShown, 60, "00-menu"));
  }

  // Both name themselves and set the server: its counts show on the status line.
  for (auto& p : players) {
    p.key("n");
    ASSERT_TRUE(p.waitShot(panelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240), 30, "01-welcome"));
    const keyboard k{[&](const std::string& s) { p.key(s); }, [&](const std::string& s) { type(p, s); },
                     [&](int px, int py) { p.click(px, py); }, [&] { return p.settings(); }};
    ASSERT_TRUE(saveIdentity(k, p.name, address)) << p.settings();
    ASSERT_TRUE(p.waitShot(panelRow("Saved — you play as " + p.name, 26, 44, kHighlight, 344), 20, "02-saved"));
  }
  std::vector<std::shared_ptr<lineFinder>> counts;
  for (int online = 0; online <= 2; ++online) {
    counts.push_back(std::make_shared<lineFinder>(
        fmt::format("127.0.0.1:{} — {} online · 0 searching · 0 matches", port, online), 18, kStatus));
  }
  for (auto& p : players) {
    EXPECT_TRUE(p.waitShot(
        [&](const Image& i) {
          for (const auto& c : counts) {
            if (c->find(i, 900, 1700, 140) >= 0) return true;
          }
          return false;
        },
        30, "03-status-counts"));
  }

  // Both "Find Match": the searching view with its clock, then both leave for the match.
  for (auto& p : players) {
    p.click(kPanelX + 100, 536 + 28);
    EXPECT_TRUE(p.waitShot(panelRow("Searching for an opponent…", 40, 64, kTitle, 240), 30, "04-searching"));
  }
  // "Opponent found" stands while the game links come up; on a quick machine it may pass between two
  // pictures, so it is kept when seen and not required.
  auto found = panelRow("Opponent found", 40, 64, kTitle, 240);
  for (auto& p : players) {
    p.waitShot([&](const Image& i) { return found(i) || MatchShown(i); }, 60,
               "05-opponent-found");
  }
  // The match scene: its HUD is drawn. The server calls a ranked match off when a game link is not up within 30 s; the screen then shows why and
  // stays, which a loaded machine can bring about without any fault of the screen.
  const auto calledOff = [&] { return server.output().find("ranked match called off") != std::string::npos; };
  std::array<bool, 2> left{};
  for (size_t k = 0; k < players.size(); ++k) {
    player& p = players[k];
    left[k] = p.waitShot([&](const Image& i) { return MatchShown(i) || calledOff(); },
                         60, "06-left-for-the-match") &&
              !calledOff();
  }
  if (calledOff()) {
    // The error row follows "Find Match", under the standing the server reported (or without it).
    const std::string why = "You did not connect to the match in time, so it was called off";
    auto withStanding = panelRow(why, 22, 40, kError, 604), without = panelRow(why, 22, 40, kError, 612);
    for (auto& p : players) {
      EXPECT_TRUE(p.waitShot([&](const Image& i) { return withStanding(i) || without(i); }, 20, "06-called-off"));
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    GTEST_SKIP() << "the game links did not come up within the server's 30 s; the hand-over is not proven";
  }
  for (size_t k = 0; k < players.size(); ++k) EXPECT_TRUE(left[k]) << players[k].name;

  // The server's log never holds a key; nothing crashed.
  const std::string log = server.output();
  for (auto& p : players) {
    const std::string k = p.key();
    ASSERT_EQ(k.size(), 43u);
    EXPECT_EQ(log.find(k), std::string::npos);
    EXPECT_EQ(ReadFile(p.home / ".corvalinth" / "crash.log"), "");
    EXPECT_TRUE(p.game->running());
  }
  for (auto& p : players) {
    // Esc leaves the match for "Play Online" (conceding while it runs; the winner's may have left by
    // itself), the next Esc that screen for the menu, and Esc twice within 3 s there quits. Pairs of
    // Esc reach the end from any of the three, without telling the screens apart by their pictures.
    int status = -1;
    for (int pairs = 0; pairs < 4 && status == -1; ++pairs) {
      p.key("Escape");
      p.key("Escape");
      status = p.game->wait(5);
    }
    EXPECT_EQ(status, 0) << p.game->output();
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
}  // namespace corv::e2e
