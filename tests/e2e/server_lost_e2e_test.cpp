// A match that the server loses, through the real game and the real server: two players are in a
// ranked match when the server is stopped and started again on the same port and database. The
// restarted server no longer has the match; both games say so with the server's reason, go back to
// "Play Online" by themselves with the match lost by the server (not conceded), and then host and queue
// again without a restart of the program. Pictures of each stage go to
// build/e2e/AMatchTheServerLosesEndsWithItsReasonAndTheGameGoesOn/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/online_players.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
using grevel::render::Image;

TEST(OnlineWithServer, AMatchTheServerLosesEndsWithItsReasonAndTheGameGoesOn) {
  const fs::path shots = ShotDir("AMatchTheServerLosesEndsWithItsReasonAndTheGameGoesOn");
  const fs::path work = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-lost");
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string db = "sqlite:" + (work / "ladder.db").string();
  auto server =
      std::make_unique<Program>(std::vector<std::string>{std::string(CORV_BIN_DIR) + "/corvalinth-server",
                                                         "--listen", "127.0.0.1:0", "--db", db},
                                std::vector<std::string>{}, work, shots / "server-output.txt");
  const int port = lobbyPort(*server);
  ASSERT_GT(port, 0) << server->output();
  const std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

  std::array<player, 2> players;
  players[0].name = "Mira";
  players[1].name = "Tovek";
  player& mira = players[0];
  player& tovek = players[1];
  std::array<std::thread, 2> starting;
  for (size_t k = 0; k < players.size(); ++k) {
    starting[k] =
        std::thread([&p = players[k], &work, &shots, &address] { goOnline(p, work, shots, address); });
  }
  for (auto& t : starting) t.join();
  ASSERT_FALSE(::testing::Test::HasFailure());

  // Both "Find Match" and are paired; the match's HUD is drawn for both. The server calls a match off
  // when a game link is not up within 30 s, which a loaded machine can bring about without any fault
  // of the game: then the test has nothing to prove.
  mira.click(kPanelX + 100, 536 + 28);
  ASSERT_TRUE(mira.waitShot(PanelRow("Searching for an opponent…", 40, 64, kTitle, 240), 30, "03-searching"));
  tovek.click(kPanelX + 100, 536 + 28);
  const auto calledOff = [&] { return server->output().find("match called off") != std::string::npos; };
  for (auto& p : players) {
    EXPECT_TRUE(p.waitShot([&](const Image& i) { return MatchShown(i) || calledOff(); }, 60, "04-match"));
  }
  if (calledOff()) {
    std::error_code ec;
    fs::remove_all(work, ec);
    GTEST_SKIP() << "the game links did not come up within the server's 30 s; the match never ran";
  }
  ASSERT_FALSE(::testing::Test::HasFailure());

  // The server stops (SIGTERM) as it would for an update, and starts again on the same port and
  // database with no rooms: the games' rejoins are refused.
  ASSERT_EQ(server->stop(10), 0) << server->output();
  server.reset();
  const auto restarted = std::chrono::steady_clock::now();
  server = std::make_unique<Program>(
      std::vector<std::string>{std::string(CORV_BIN_DIR) + "/corvalinth-server", "--listen",
                               "127.0.0.1:" + std::to_string(port), "--db", db},
      std::vector<std::string>{}, work, shots / "server-output-restarted.txt");
  ASSERT_EQ(lobbyPort(*server), port) << server->output();

  // Within 10 s of the restart both games show the server's reason on the match's banner and are back
  // on "Play Online" with the match lost by the server. The banner stands for a few seconds only, so
  // both are watched at once.
  const std::string why = "The server no longer has this match: that room has gone, or the seat is not yours";
  const auto left = [&] {
    return 10 -
           std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count() / TimeScale();
  };
  std::array<bool, 2> told{}, back{};
  std::array<std::thread, 2> watching;
  for (size_t k = 0; k < players.size(); ++k) {
    watching[k] = std::thread([&, k] {
      player& p = players[k];
      told[k] = p.waitShot([title = bannerLine("Lost by the server", true), detail = bannerLine(why, false)](
                               const Image& i) { return title(i) && detail(i); },
                           left(), "05-lost-by-the-server");
      back[k] = p.waitShot(notice("Last match: Lost by the server"), left(), "06-back-on-play-online");
    });
  }
  for (auto& t : watching) t.join();
  for (size_t k = 0; k < players.size(); ++k) {
    EXPECT_TRUE(told[k]) << players[k].name << ": the match did not say the server lost it";
    EXPECT_TRUE(back[k]) << players[k].name << ": not back on Play Online with the lost match";
  }
  ASSERT_FALSE(::testing::Test::HasFailure());

  // The game goes on without a restart: Tovek hosts a room, Mira queues. The Ranked page shows
  // Mira's standing above the notice once her profile has come, which moves "Find Match" down a row.
  openTab(tovek, tabCustom);
  ASSERT_TRUE(tovek.waitShot(notice("Last match: Lost by the server"), 20, "07-custom"));
  tovek.click(kPanelX + 60, 536 + 28);  // "Host Game", under the notice, the faction and its pitch
  const std::string hint = "Waiting for an opponent to join — or start against a bot";
  EXPECT_TRUE(
      tovek.waitShot([a = PanelRow(hint, 26, 44, kHighlight, 566),
                      b = PanelRow(hint, 26, 44, kHighlight, 602)](const Image& i) { return a(i) || b(i); },
                     20, "08-hosting"));
  ASSERT_TRUE(
      mira.waitShot(PanelRow("Last match: Lost by the server", 26, 44, kHighlight, 380), 20, "07-standing"));
  mira.click(kPanelX + 100, 572 + 28);
  EXPECT_TRUE(mira.waitShot(PanelRow("Searching for an opponent…", 40, 64, kTitle, 240), 20, "08-searching"));

  for (auto& p : players) {
    EXPECT_EQ(ReadFile(p.home / ".corvalinth" / "crash.log"), "") << p.name;
    EXPECT_TRUE(p.game->running()) << p.name;
  }
  EXPECT_EQ(server->stop(10), 0) << server->output();
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
}  // namespace corv::e2e
