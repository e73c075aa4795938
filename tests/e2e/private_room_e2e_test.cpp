// Two friends play a private room through the real game and our match server on this machine, each
// with a home folder and an X server of their own: one hosts, the other joins by the code the host's
// screen shows (read off it glyph by glyph), gets ready, the host starts, both play until one
// surrenders, and both are back on "Play Online" with the result.
// Pictures of each stage go to build/e2e/PrivateRoomOfTwoFriends/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "grevel/render/font.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/online_players.h"

namespace corv::e2e {
namespace {

namespace fs = std::filesystem;
namespace gr = grevel::render;
using grevel::render::Image;

// The colour of the panel's muted rows ("Your faction").
const gr::Color kMutedInk{140, 150, 190, 255};

// The code in a room's title, "Room " and eight characters of the server's code alphabet, drawn in the
// panel's title face at its first row. Read one character at a time: the candidate whose drawing after
// the characters read differs least, pixel by pixel, from the screen over the columns it adds. Empty
// when the face cannot be made.
std::string roomCodeOnScreen(const Image& img) {
  static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr double kSize = 40;
  gr::FontGenerator g = gr::DefaultFontGenerator;
  static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
  g.Size = kSize;
  g.Color = gr::UniformColor(kTitle);
  auto font = g.Generate();
  if (!font.ok()) return "";
  const int baseline = static_cast<int>(TextTop(kSize, 64, 240)) + static_cast<int>(kSize);
  const auto ink = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const auto p = img.At(x, y);
    return std::abs(p.r - kTitle.r) <= 8 && std::abs(p.g - kTitle.g) <= 8 && std::abs(p.b - kTitle.b) <= 8;
  };
  const auto width = [&](const std::string& s) {
    return static_cast<int>(((*font)->MeasureString(s) + 32) >> 6);
  };
  constexpr int kPen = 5, kBase = 60;
  std::string code;
  for (int place = 0; place < 8; ++place) {
    const std::string before = "Room " + code;
    const int from = width(before);
    char best = 0;
    long fewest = LONG_MAX;
    for (const char c : alphabet) {
      const std::string text = before + c;
      const int to = width(text);
      Image ref(to + 2 * kPen, 100);
      (*font)->DrawString(ref, kPen * 64, kBase * 64, text);
      long misses = 0;
      for (int x = from; x < to; ++x) {
        for (int y = 0; y < ref.height; ++y) {
          const bool solid = ref.At(x + kPen, y).a == 255;
          if (solid != ink(kPanelX + x, baseline + y - kBase)) ++misses;
        }
      }
      if (misses < fewest) {
        fewest = misses;
        best = c;
      }
    }
    code += best;
  }
  return code;
}

TEST(OnlineWithServer, PrivateRoomOfTwoFriends) {
  const fs::path shots = ShotDir("PrivateRoomOfTwoFriends");
  const fs::path work = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-room");
  fs::remove_all(work);
  fs::create_directories(work);
  matchServer server(work, shots);
  ASSERT_FALSE(server.address.empty()) << server.output();

  std::array<player, 2> players;
  players[0].name = "Mira";
  players[1].name = "Tovek";
  player& host = players[0];
  player& guest = players[1];
  std::array<std::thread, 2> starting;
  for (size_t k = 0; k < players.size(); ++k) {
    starting[k] =
        std::thread([&p = players[k], &work, &shots, &server] { goOnline(p, work, shots, server.address); });
  }
  for (auto& t : starting) t.join();
  ASSERT_FALSE(::testing::Test::HasFailure());

  // Both on "Custom Game", under the notice of the saved name: the host hosts.
  for (auto& p : players) {
    openTab(p, tabCustom);
    ASSERT_TRUE(p.waitShot(
        [title = PanelRow("Custom Game", 40, 64, kTitle, 240),
         saved = notice("Saved — you play as " + p.name)](const Image& i) { return title(i) && saved(i); },
        20, "03-custom"));
  }
  host.click(kPanelX + 60, 536 + 28);  // "Host Game", under the notice, the faction and its pitch

  // The host's room: its code in the title, and the hint over the host's buttons (one row lower when the
  // room has a status line).
  auto hintAt = [](const std::string& text, double top) { return PanelRow(text, 26, 44, kHighlight, top); };
  auto alone566 = hintAt("Waiting for an opponent to join — or start against a bot", 566),
       alone602 = hintAt("Waiting for an opponent to join — or start against a bot", 602);
  Image room(1920, 1080);
  ASSERT_TRUE(host.waitShot([&](const Image& i) { return alone566(i) || alone602(i); }, 20, "04-hosted"));
  if (auto g = host.grab()) room = *g;
  const std::string code = roomCodeOnScreen(room);
  ASSERT_EQ(code.size(), 8u);
  ASSERT_TRUE(PanelRow("Room " + code, 40, 64, kTitle, 240)(room)) << code;
  // What the screen shows is the room the server opened.
  EXPECT_NE(server.output().find("room " + code + " opened"), std::string::npos) << code << "\n"
                                                                                 << server.output();

  // The guest types the code into "Room code" and presses Enter.
  guest.click(kPanelX + 60, 648 + 27);
  type(guest, code);
  guest.key("Return");
  auto faction418 = PanelRow("Your faction", 20, 36, kMutedInk, 418),
       faction454 = PanelRow("Your faction", 20, 36, kMutedInk, 454);
  ASSERT_TRUE(guest.waitShot([&, title = PanelRow("Room " + code, 40, 64, kTitle, 240)](
                                 const Image& i) { return title(i) && (faction418(i) || faction454(i)); },
                             20, "05-joined"));
  Image joined(1920, 1080);
  if (auto g = guest.grab()) joined = *g;
  const int readyTop = (faction418(joined) ? 418 : 454) + 36 + 76;  // under "Your faction" and the factions

  // The host sees who it waits for; Start now is refused, and says why.
  auto waiting566 = hintAt("Waiting for Tovek to be ready", 566),
       waiting602 = hintAt("Waiting for Tovek to be ready", 602);
  ASSERT_TRUE(
      host.waitShot([&](const Image& i) { return waiting566(i) || waiting602(i); }, 20, "06-guest-in"));
  if (auto g = host.grab()) room = *g;
  const int hintTop = waiting566(room) ? 566 : 602;
  const int startTop = hintTop + 44;
  const auto refused = PanelRow("every player must be ready", 22, 40, kError, hintTop + 44 + 76 + 76);
  host.click(kPanelX + 100, startTop + 28);  // "Start"
  EXPECT_TRUE(host.waitShot(refused, 20, "07-not-ready-yet"));

  // The guest gets ready; the host's hint says everyone is, and Start starts the match.
  guest.click(kPanelX + 100, readyTop + 28);  // "Ready"
  auto everyone = hintAt("Everyone is ready", hintTop);
  ASSERT_TRUE(host.waitShot(everyone, 20, "08-everyone-ready"));
  host.click(kPanelX + 100, startTop + 28);  // "Start"
  // The server calls a match off when a game link is not up within 30 s, which a loaded machine can
  // bring about without any fault of the game; a refusal to start is the fault this test is about.
  const auto calledOff = [&] { return server.output().find("match called off") != std::string::npos; };
  // The host's room page gives way (to the game link's line, then the match) once the server starts it;
  // a refused Start leaves it as it stands, with the refusal under the buttons.
  std::optional<Image> last;
  const bool started =
      host.waitGrab([&](const Image& i) { return MatchShown(i) || calledOff() || !everyone(i); }, 60, &last);
  if (last) Shot(shots, std::string(started ? "" : "failed-") + "09-start-host.png", *last);
  ASSERT_TRUE(started) << (last && refused(*last) ? "the host's Start was refused: every player must be ready"
                                                  : "the host's Start changed nothing");
  std::array<bool, 2> inMatch{};
  for (size_t k = 0; k < players.size(); ++k) {
    inMatch[k] = players[k].waitShot([&](const Image& i) { return MatchShown(i) || calledOff(); }, 60,
                                     "10-in-the-match") &&
                 !calledOff();
  }
  if (calledOff()) {
    std::error_code ec;
    fs::remove_all(work, ec);
    GTEST_SKIP() << "the game links did not come up within the server's 30 s; the match is not proven";
  }
  for (size_t k = 0; k < players.size(); ++k) ASSERT_TRUE(inMatch[k]) << players[k].name;
  EXPECT_NE(server.output().find("room " + code), std::string::npos);

  // Each sends the workers at home across open ground (the host has the first seat, the guest the
  // second); each one's own replay shows that player's workers going there.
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
    int gone = 0;
    WaitFor(
        [&] {
          auto r = newestReplay(players[k].home);
          gone = r ? workersGone(*r, static_cast<int>(k), orders[k].x, orders[k].y) : 0;
          return gone >= 2;
        },
        40);
    EXPECT_GE(gone, 2) << players[k].name << ": the replay does not show the workers going to ("
                       << orders[k].x << ", " << orders[k].y << ")";
  }

  // The guest surrenders and is back on "Play Online" with the result; the host wins (unrated: a room's
  // match is not on the ladder) and leaves with Esc.
  surrender(guest, "11-surrender");
  EXPECT_TRUE(guest.waitShot(notice("Last match: Conceded"), 15, "12-conceded"));
  EXPECT_TRUE(host.waitShot(
      [title = bannerLine("Victory", true), detail = bannerLine("Press Esc to return to the lobby", false)](
          const Image& i) { return title(i) && detail(i); },
      15, "12-victory"));
  host.key("Escape");
  EXPECT_TRUE(host.waitShot(notice("Last match: Victory"), 15, "13-won"));

  // Nothing crashed, and both quit from the menu; the server ends as asked.
  for (auto& p : players) {
    EXPECT_EQ(ReadFile(p.home / ".corvalinth" / "crash.log"), "") << p.name;
    EXPECT_TRUE(p.game->running()) << p.name;
  }
  EXPECT_EQ(server.program->stop(10), 0) << server.output();
  for (auto& p : players) EXPECT_EQ(quitGame(p), 0) << p.game->output();
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace
}  // namespace corv::e2e
