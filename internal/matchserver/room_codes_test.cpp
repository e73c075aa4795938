// Room codes guessed from many addresses over loopback, each client its own 127.x.y.z: the wrong codes a
// network's addresses may try together, on the hub's clock; and the players who mistype a code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::LobbyMsg;

const char* const kNoSuchRoom = "there is no room with that code";
const char* const kTooManyCodes = "too many wrong room codes; wait a minute and try again";

// A lobby connection from one loopback address that hosts a room or names a code.
struct codeClient {
  rawClient c;
  codeClient(const testServer& srv, const std::string& from) : c(srv.port(), 0, "127.0.0.1", from) {}
  // The room's code, or "" when refused.
  std::string host() {
    c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
    const LobbyMsg m = c.Read();
    if (m.Op != "joined") return "";
    c.Read();  // the room's seats
    return m.Code;
  }
  // What naming code got: "joined", or the refusal's words.
  std::string join(const std::string& code) {
    c.Send(network::EncodeLobbyMsg(hello("join", code, "", 0)));
    const LobbyMsg m = c.Read();
    if (m.Op != "joined") return m.Msg;
    c.Read();  // the room's seats
    return "joined";
  }
};

// Every address guesses on a connection of its own until it is held or has used the connection's wrong
// codes; how many of the guesses were answered. No code holds a 0.
int guessFrom(const testServer& srv, const std::vector<std::string>& addresses, int perConnection) {
  int answered = 0;
  for (const std::string& from : addresses) {
    codeClient g(srv, from);
    for (int i = 0; i < perConnection; ++i) {
      const std::string got = g.join("00000000");
      if (got != kNoSuchRoom) {
        EXPECT_EQ(got, kTooManyCodes) << from;
        break;
      }
      ++answered;
    }
  }
  return answered;
}

// With the program's allowances: every address of a /24 guesses as fast as it is answered, and comes back
// each minute. However many addresses the /24 has, it gets its network's wrong codes at once and one more
// each JoinMissEvery after, as an IPv6 site does; a spread of /24s gets as many as it has /24s. A player
// elsewhere who types the right code joins at once all the while.
TEST(RoomCodesTest, ManyAddressesOfANetworkGuessAtTheNetworksPace) {
  struct spread {
    const char* what;
    int networks;
    int addressesEach;
    int firstNet;  // 127.0.<firstNet + i>.x
  };
  for (const spread& s : {spread{"one /24 of 120 addresses", 1, 120, 70},
                          spread{"a spread of 6 /24s, 20 addresses each", 6, 20, 80}}) {
    SCOPED_TRACE(s.what);
    sweptClock sc;
    const Config cfg = sc.on(testConfig());
    testServer srv(cfg);
    codeClient owner(srv, "127.0.60.1");
    const std::string code = owner.host();
    ASSERT_EQ(code.size(), 8u);

    std::vector<std::string> addresses;
    for (int n = 0; n < s.networks; ++n) {
      for (int a = 1; a <= s.addressesEach; ++a)
        addresses.push_back(fmt::format("127.0.{}.{}", s.firstNet + n, a));
    }
    const int atOnce = guessFrom(srv, addresses, cfg.JoinMissesPerConnection);
    EXPECT_LE(atOnce, s.networks * cfg.JoinMissesPerNetwork) << "wrong codes answered at once";
    EXPECT_GE(atOnce, s.networks * cfg.JoinMissesPerNetwork) << "each /24 has its own allowance";

    // A friend elsewhere types the right code and joins at once.
    codeClient guest(srv, "127.0.61.1");
    EXPECT_EQ(guest.join(code), "joined");

    // Then a minute at a time: each /24 earns one wrong code each JoinMissEvery.
    constexpr int kMinutes = 3;
    int later = 0;
    for (int m = 0; m < kMinutes; ++m) {
      sc.pass(60s);
      later += guessFrom(srv, addresses, cfg.JoinMissesPerConnection);
    }
    const int pace = static_cast<int>(kMinutes * 60s / cfg.JoinMissEvery);
    EXPECT_LE(later, s.networks * pace) << "wrong codes answered in the next " << kMinutes << " minutes";
    EXPECT_GE(later, s.networks * (pace - 1)) << "each /24 earns its own";

    // What that pace means with every room of the server open: a guess finds one with odds of
    // MaxRooms / 32^8.
    const double guessesToFind = 1099511627776.0 / cfg.MaxRooms;
    const double perNetworkPerYear =
        std::max(1, later) / static_cast<double>(s.networks * kMinutes) * 60 * 24 * 365.25;
    std::printf(
        "[ figure   ] %s: %d wrong codes answered at once, %d in the next %d minutes: one /24 "
        "expects to find a room of %d in %.0f years, 300 such /24s in %.0f days\n",
        s.what, atOnce, later, kMinutes, cfg.MaxRooms, guessesToFind / perNetworkPerYear,
        guessesToFind / perNetworkPerYear / 300 * 365.25);
    EXPECT_GT(guessesToFind / perNetworkPerYear, 100) << "years for one /24";
  }
}

// What the limit must not break, through the game's own session: a friend who mistypes the code once or
// twice joins on the next try, and two players behind one address each join their friend's room; and
// players of one /24 who each mistype a code twice.
TEST(RoomCodesTest, AFriendWhoMistypesTheCodeStillJoins) {
  testServer srv;
  const std::string url = srv.URL();
  auto ann = dialer("Ann").Host(bg(), url, 0);
  ASSERT_TRUE(ann.ok()) << ann.error().Message();
  auto cy = dialer("Cy").Host(bg(), url, 1);
  ASSERT_TRUE(cy.ok()) << cy.error().Message();
  const std::string annCode = (*ann)->Lobby().Code;
  const std::string cyCode = (*cy)->Lobby().Code;
  ASSERT_EQ(annCode.size(), 8u);

  // Bo mistypes Ann's code once, Di Cy's twice; both are behind the same address as each other (and as the
  // hosts: every session here comes from 127.0.0.1).
  struct friendCase {
    const char* name;
    std::string code;
    int mistypes;
    std::shared_ptr<network::Session>* host;
  };
  for (const friendCase& f : {friendCase{"Bo", annCode, 1, &*ann}, friendCase{"Di", cyCode, 2, &*cy}}) {
    SCOPED_TRACE(f.name);
    for (int i = 0; i < f.mistypes; ++i) {
      std::string wrong = f.code;
      wrong[static_cast<size_t>(i)] = wrong[static_cast<size_t>(i)] == '2' ? '3' : '2';
      auto miss = dialer(f.name).Join(bg(), url, 0, wrong);
      ASSERT_FALSE(miss.ok());
      EXPECT_EQ(miss.error().Message(), kNoSuchRoom);
    }
    auto in = dialer(f.name).Join(bg(), url, 0, f.code);
    ASSERT_TRUE(in.ok()) << in.error().Message();
    EXPECT_EQ((*in)->Lobby().Slot, 1);
    EXPECT_TRUE(waitLobby(**f.host, [&](const network::Lobby& l) {
      return l.Seats.size() == 2 && l.Seats[1].Taken && l.Seats[1].Name == f.name;
    })) << "the host sees its friend seated";
  }

  // A campus: twelve players of one /24, each mistyping a friend's code twice, all join on the next try.
  for (int i = 1; i <= 12; ++i) {
    codeClient host(srv, fmt::format("127.0.91.{}", i));
    const std::string code = host.host();
    ASSERT_EQ(code.size(), 8u);
    codeClient guest(srv, fmt::format("127.0.92.{}", i));
    for (const char* wrong : {"AAAAAAAA", "BBBBBBBB"}) EXPECT_EQ(guest.join(wrong), kNoSuchRoom) << i;
    EXPECT_EQ(guest.join(code), "joined") << i;
  }
}

}  // namespace
}  // namespace corv::matchserver
