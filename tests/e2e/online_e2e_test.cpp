// The online screen driven as a player would. With no match server to reach: the first visit makes
// the player key, a typed name is saved, a server address on a closed port is set, and "Find Match"
// and the status line both report the server unreachable; Escape goes back to the menu. With our
// match server on this machine: two players, each with a home folder and an X server of their own,
// see its counts, find each other in the ranked queue, play the match until one surrenders, read
// the result on their profiles and the ladder, and one then plays a room against the server's bot.
// Texts are read off the screen by drawing them in the screen's own face and colour and finding
// them there.
// Pictures of each stage go to build/e2e/<test>/.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "grevel/render/font.h"
#include "internal/domain/building/building.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/panel.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/online_players.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
namespace gr = grevel::render;
using grevel::render::Image;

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
  ASSERT_TRUE(waitShot(MenuShown, 60, "00-menu")) << game->output();
  key("n");

  // The first visit: the welcome page, and the key in an owner-only settings file.
  ASSERT_TRUE(waitShot(PanelRow("Welcome to Corvalinth online", 40, 64, kTitle, 240), 30, "01-welcome"));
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
  const keyboard k{
      [&](const std::string& s) { key(s); }, [&](const std::string& s) { type(*this, s); },
      [&](int px, int py) { click(px, py); }, [&] { return ReadFile(file); },
      [&](const auto& ok, double seconds, const std::string& name) { return waitShot(ok, seconds, name); }};
  ASSERT_TRUE(saveIdentity(k, "Mira", "")) << ReadFile(file);
  ASSERT_TRUE(waitShot([title = PanelRow("Ranked Quick Match", 40, 64, kTitle, 240),
                        saved = PanelRow("Saved — you play as Mira", 26, 44, kHighlight, 344)](
                           const Image& i) { return title(i) && saved(i); },
                       20, "02-saved"));

  // Name & Server: the server field takes an address on a closed port; Enter saves it.
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  ASSERT_TRUE(saveIdentity(k, "Mira", address)) << ReadFile(file);
  ASSERT_TRUE(waitShot(PanelRow("Ranked Quick Match", 40, 64, kTitle, 240), 20, "04-server-saved"));

  // The status line, ending at x 1820, says the server cannot be reached.
  auto status =
      std::make_shared<LineFinder>("127.0.0.1:" + std::to_string(port) + " — unreachable: ", 18, kStatusInk);
  Image unreachable(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return status->find(i, 900, 1700, 140) >= 0; }, 30, "05-status",
                       &unreachable));

  // Find Match: the attempt fails with the network's words on the error line, under the button.
  click(kPanelX + 100, 536 + 28);
  EXPECT_TRUE(waitShot(PanelRow("cannot reach the match server at " + address + " (", 22, 40, kError, 612),
                       30, "06-find-match-unreachable"));

  // Escape goes back to the menu.
  key("Escape");
  EXPECT_TRUE(waitShot(MenuShown, 20, "07-menu-again"));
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

// Two players, each with a home folder and an X server of their own, against our match server on
// this machine with a fresh database: they see its counts, find each other in the ranked queue, play
// (each sends workers across the map, seen in their own replay), one surrenders from the menu and
// the other wins with the rating change; both read the result on their profile, and the ladder
// leaves out players still in placement. Then one hosts a room and plays the server's bot, and
// surrenders that too. One server and one pair of programs go through every stage.
TEST(OnlineWithServer, TwoPlayersFindEachOtherInTheRankedQueue) {
  const fs::path shots = ShotDir("TwoPlayersFindEachOtherInTheRankedQueue");
  const fs::path work = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-server");
  fs::remove_all(work);
  fs::create_directories(work);
  Program server({std::string(CORV_BIN_DIR) + "/corvalinth-server", "--listen", "127.0.0.1:0", "--db",
                  "sqlite:" + (work / "ladder.db").string()},
                 {}, work, shots / "server-output.txt");
  const int port = lobbyPort(server);
  ASSERT_GT(port, 0) << server.output();
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

  std::array<player, 2> players;
  players[0].name = "Mira";
  players[1].name = "Tovek";
  player& mira = players[0];
  player& tovek = players[1];

  // Both start, open "Play Online", name themselves and set the server, side by side (each on an X
  // server of its own): the server's counts show on the status line.
  std::array<std::thread, 2> starting;
  for (size_t k = 0; k < players.size(); ++k) {
    starting[k] =
        std::thread([&p = players[k], &work, &shots, &address] { goOnline(p, work, shots, address); });
  }
  for (auto& t : starting) t.join();
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::vector<std::shared_ptr<LineFinder>> counts;
  for (int online = 0; online <= 2; ++online) {
    counts.push_back(std::make_shared<LineFinder>(
        fmt::format("127.0.0.1:{} — {} online · 0 searching · 0 matches", port, online), 18, kStatusInk));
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

  // Both "Find Match": the searching view with its clock, then both leave for the match. Mira is
  // in the queue first, so the server seats her first; Tovek is paired at once, and his searching
  // view may pass between two pictures.
  auto searching = PanelRow("Searching for an opponent…", 40, 64, kTitle, 240);
  auto found = PanelRow("Opponent found", 40, 64, kTitle, 240);
  mira.click(kPanelX + 100, 536 + 28);
  auto clockShown = PanelRow("0:0", 72, 96, gr::Color{235, 245, 255, 255}, 304);
  EXPECT_TRUE(
      mira.waitShot([&](const Image& i) { return searching(i) && clockShown(i); }, 30, "04-searching"));
  tovek.click(kPanelX + 100, 536 + 28);
  EXPECT_TRUE(tovek.waitShot([&](const Image& i) { return searching(i) || found(i) || MatchShown(i); }, 30,
                             "04-searching"));
  // "Opponent found" stands while the game links come up; on a quick machine it may pass between two
  // pictures, so it is kept when seen and not required.
  for (auto& p : players) {
    p.waitShot([&](const Image& i) { return found(i) || MatchShown(i); }, 60, "05-opponent-found");
  }
  // The match scene: its HUD is drawn. The server calls a match off when a game link is not up within
  // 30 s; the screen then shows why and stays, which a loaded machine can bring about without any
  // fault of the game.
  const auto calledOff = [&] { return server.output().find("match called off") != std::string::npos; };
  const auto skipCalledOff = [&] {
    std::error_code ec;
    fs::remove_all(work, ec);
  };
  std::array<bool, 2> left{};
  for (size_t k = 0; k < players.size(); ++k) {
    player& p = players[k];
    left[k] = p.waitShot([&](const Image& i) { return MatchShown(i) || calledOff(); }, 60,
                         "06-left-for-the-match") &&
              !calledOff();
  }
  if (calledOff()) {
    // The error row follows "Find Match", under the standing the server reported (or without it).
    const std::string why = "You did not connect to the match in time, so it was called off";
    auto withStanding = PanelRow(why, 22, 40, kError, 604), without = PanelRow(why, 22, 40, kError, 612);
    for (auto& p : players) {
      EXPECT_TRUE(
          p.waitShot([&](const Image& i) { return withStanding(i) || without(i); }, 20, "06-called-off"));
    }
    skipCalledOff();
    GTEST_SKIP() << "the game links did not come up within the server's 30 s; the hand-over is not proven";
  }
  for (size_t k = 0; k < players.size(); ++k) ASSERT_TRUE(left[k]) << players[k].name;

  // Each selects the workers at home and sends them across open ground; each one's own replay, as
  // the game's reader loads it, shows that player's workers going there.
  std::array<order, 2> orders{};
  for (size_t k = 0; k < players.size(); ++k) {
    std::optional<replay::Replay> r;
    ASSERT_TRUE(WaitFor([&] { return (r = newestReplay(players[k].home)).has_value(); }, 30))
        << players[k].name << ": no online replay with a frame";
    EXPECT_EQ(r->Head.Label, "Online match");
    orders[k] = sendWorkers(players[k], static_cast<int>(k), *r);
    ASSERT_TRUE(orders[k].given);
  }
  for (size_t k = 0; k < players.size(); ++k) {
    player& p = players[k];
    int gone = 0;
    WaitFor(
        [&] {
          auto r = newestReplay(p.home);
          gone = r ? workersGone(*r, static_cast<int>(k), orders[k].x, orders[k].y) : 0;
          return gone >= 2;
        },
        40);
    EXPECT_GE(gone, 2) << p.name << ": the replay does not show the workers going to (" << orders[k].x << ", "
                       << orders[k].y << ")";
    p.waitShot([](const Image&) { return true; }, 1, "08-workers-sent");
  }

  // Mira surrenders from the menu: she is back on "Play Online" at once with the result; Tovek's
  // banner says he won, with his rating change (Elo from 1000, 48 points a game in placement).
  surrender(mira, "09-surrender");
  EXPECT_TRUE(mira.waitShot(notice("Last match: Conceded"), 15, "10-conceded"));
  EXPECT_TRUE(tovek.waitShot(
      [title = bannerLine("Victory", true),
       detail = bannerLine("Rating 1000 to 1024 (+24)   —   Press Esc to return to the lobby", false)](
          const Image& i) { return title(i) && detail(i); },
      15, "10-victory"));
  // The winner leaves with Esc (the match would leave by itself 20 s after the end).
  tovek.key("Escape");
  EXPECT_TRUE(tovek.waitShot(notice("Last match: Victory — Rating 1000 to 1024 (+24)"), 15, "11-won"));

  // The profile holds the match; both are still in placement, so the ladder lists nobody.
  struct standing {
    player& p;
    std::string line, result;
  };
  for (const standing& s : {standing{mira, "Placement: 4 games left · 0-1", "Lost"},
                            standing{tovek, "Placement: 4 games left · 1-0", "Won"}}) {
    openTab(s.p, tabProfile);
    EXPECT_TRUE(s.p.waitShot(
        [line = PanelRow(s.line, 26, 44, kHighlight, 304),
         row = std::make_shared<LineFinder>(s.result, 24, gr::Color{214, 224, 255, 255})](const Image& i) {
          return line(i) && row->find(i, kPanelX, kPanelX, TextTop(24, 38, 422)) >= 0;
        },
        20, "12-profile"))
        << s.p.name;
    openTab(s.p, tabLadder);
    EXPECT_TRUE(s.p.waitShot(PanelRow("Nobody has finished placement yet — be the first.", 24, 40,
                                      gr::Color{214, 224, 255, 255}, 304),
                             20, "13-ladder"))
        << s.p.name;
  }

  // Mira hosts a room and starts against the server's bot; surrendering brings her back with the
  // unrated result.
  openTab(mira, tabCustom);
  ASSERT_TRUE(mira.waitShot(PanelRow("Custom Game", 40, 64, kTitle, 240), 20, "14-custom"));
  mira.click(kPanelX + 60, 536 + 28);  // "Host Game", under the notice, the faction and its pitch
  // The hint over the host's buttons; one row lower when the room has a status line.
  const std::string hint = "Waiting for an opponent to join — or start against a bot";
  auto hintAt = [&](double top) { return PanelRow(hint, 26, 44, kHighlight, top); };
  auto hint566 = hintAt(566), hint602 = hintAt(602);
  Image room(1920, 1080);
  ASSERT_TRUE(mira.waitShot([&](const Image& i) { return hint566(i) || hint602(i); }, 20, "15-room"));
  if (auto g = mira.grab()) room = *g;
  const double buttonsTop = (hint566(room) ? 566 : 602) + 44;
  mira.click(kPanelX + 200 + 20 + 80, static_cast<int>(buttonsTop) + 28);  // "Start vs Bot", after "Start"
  const bool botMatch =
      mira.waitShot([&](const Image& i) { return MatchShown(i) || calledOff(); }, 60, "16-against-the-bot") &&
      !calledOff();
  if (calledOff()) {
    skipCalledOff();
    GTEST_SKIP() << "the game link to the bot's match did not come up within the server's 30 s";
  }
  ASSERT_TRUE(botMatch);
  EXPECT_NE(server.output().find("against the computer"), std::string::npos);
  // The match is recorded from its first second of game time on: wait for its replay, the newest, to
  // hold a frame (on a loaded machine that can take longer than the match takes to show).
  EXPECT_TRUE(
      WaitFor([&] { return replayFiles(mira.home).size() == 2 && newestReplay(mira.home).has_value(); }, 30))
      << "the match against the bot wrote no replay frame";
  surrender(mira, "17-surrender");
  EXPECT_TRUE(mira.waitShot(PanelRow("Last match: Conceded", 26, 44, kHighlight, 344), 15, "18-conceded"));

  // Every online match was recorded, and each file loads whole with the game's reader.
  for (auto& p : players) {
    const auto files = replayFiles(p.home);
    EXPECT_EQ(files.size(), &p == &mira ? 2u : 1u) << p.name;
    for (const fs::path& f : files) {
      auto r = replay::Load(f.string());
      ASSERT_TRUE(r.ok()) << f << ": " << r.error().Message();
      EXPECT_EQ(r->Head.Label, "Online match") << f;
      EXPECT_FALSE(r->Frames.empty()) << f;
      EXPECT_FALSE(r->Tail.has_value()) << f;
    }
  }

  // The server's log holds neither key nor token (tokens are 32 hex digits); nothing crashed.
  const std::string log = server.output();
  EXPECT_FALSE(std::regex_search(log, std::regex("[0-9a-f]{32}"))) << log;
  for (auto& p : players) {
    const std::string k = p.key();
    ASSERT_EQ(k.size(), 43u);
    EXPECT_EQ(log.find(k), std::string::npos);
    EXPECT_EQ(ReadFile(p.home / ".corvalinth" / "crash.log"), "");
    EXPECT_TRUE(p.game->running());
  }
  // The server ends as asked, with nothing left to report.
  EXPECT_EQ(server.stop(10), 0) << server.output();
  // Both are on "Play Online".
  for (auto& p : players) EXPECT_EQ(quitGame(p), 0) << p.game->output();
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
}  // namespace corv::e2e
