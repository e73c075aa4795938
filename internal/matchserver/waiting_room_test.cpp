// A host who waits in a private room for a friend: how long the server keeps the room and the seat's
// connection, what a full server may take from a room not playing, how a cut connection takes its seat
// back, and what a player is told when the server closes a connection.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using testtime::Scaled;

// Watches the session while d passes: false, with what it showed, as soon as it has lost its room or its
// connection to the server.
testing::AssertionResult keepsItsRoom(network::Session& s, std::chrono::milliseconds d) {
  const std::string code = s.Lobby().Code;
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    const Lobby l = s.Lobby();
    if (l.Ended || l.Code != code || l.Status.find("lost") != std::string::npos) {
      return testing::AssertionFailure()
             << "room " << l.Code << " ended " << l.Ended << ": " << l.Err << " / " << l.Status;
    }
    std::this_thread::sleep_for(5ms);
  }
  return testing::AssertionSuccess();
}

// A raw client from its own loopback address that hosts a room; its "joined".
LobbyMsg hostFrom(rawClient& c) {
  c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  return c.Read();
}

// Reads until the server closes the connection; its close reason.
std::string closedWith(rawClient& c) {
  for (int i = 0; i < 100 && c.Read().Op != "(closed)"; ++i) {
  }
  return c.Raw().CloseReason();
}

// The host waits alone many times the seat hold and the idle time, on a server that others use but that
// is not full; then a friend joins by the code and both start.
TEST(WaitingRoomTest, AHostWaitsAloneFarLongerThanTheHoldAndIdleTimesThenAFriendJoins) {
  Config cfg = testConfig();
  cfg.SeatHold = 100ms;
  cfg.MaxConnections = 3;
  ListenOptions o;
  o.Idle = 200ms;
  o.Hello = 100ms;
  testServer srv(cfg, o);
  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
  ASSERT_TRUE(host) << dialErr;
  const std::string code = host->Lobby().Code;
  // Someone else looks in and says nothing: the idle rule closes that one, not the host.
  rawClient passer(srv.port(), 0, "127.0.0.1", "127.0.3.1");
  EXPECT_EQ(closedWith(passer), "closed for want of activity");
  // Fifteen holds, seven idle times: a friend takes a while to type a code.
  EXPECT_TRUE(keepsItsRoom(*host, 1500ms));

  auto guest = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 2, code); });
  ASSERT_TRUE(guest) << dialErr;
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Connected; }));
  ASSERT_TRUE(guest->SetReady(true).ok());
  ASSERT_TRUE(host->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(host->Start(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; })) << host->Lobby().Err;
  ASSERT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Started; })) << guest->Lobby().Err;
  EXPECT_EQ(host->Lobby().Code, code);
}

// With the defaults, on the hub's clock: a lone host keeps its seat (the transport's idle rule spares it)
// for ten minutes, and a friend who types the code then joins and the match starts.
TEST(WaitingRoomTest, WithTheDefaultsALoneHostKeepsItsRoomTenMinutes) {
  sweptClock sc;
  auto hub = std::make_shared<Hub>(sc.on(testConfig()));
  auto host = std::make_shared<standIn>("10.5.0.1");
  ASSERT_TRUE(hub->Open(host));
  hub->Message(host, network::EncodeLobbyMsg(hello("host", "", "", 0)));
  ASSERT_FALSE(host->Got().empty());
  const LobbyMsg j = host->Got().front();
  ASSERT_EQ(j.Op, "joined");
  for (int i = 1; i <= 20; ++i) {
    sc.pass(30s);
    ASSERT_TRUE(hub->Seated(host)) << "after " << 30 * i << " s";
  }
  EXPECT_EQ(hub->Stats().Rooms, 1);
  auto friendly = std::make_shared<standIn>("10.5.0.2");
  ASSERT_TRUE(hub->Open(friendly));
  hub->Message(friendly, network::EncodeLobbyMsg(hello("join", j.Code, "", 1)));
  ASSERT_FALSE(friendly->Got().empty());
  EXPECT_EQ(friendly->Got().front().Op, "joined") << friendly->Last();
  hub->Message(friendly, R"({"op":"ready","ready":true})");
  hub->Message(host, R"({"op":"ready","ready":true})");
  hub->Message(host, R"({"op":"start"})");
  EXPECT_EQ(host->Last(), "match");
  EXPECT_EQ(friendly->Last(), "match");
  EXPECT_TRUE(hub->Seated(host));
  hub->Stop();
}

// A full server takes the connection of a lone host whose hold is over for a newcomer; the game shows why
// while it tries again, and takes its room back by its token once there is a slot.
TEST(WaitingRoomTest, ALoneHostCutOffTakesItsRoomBackByToken) {
  Config cfg = testConfig();
  cfg.MaxConnections = 2;
  cfg.SeatHold = Scaled(600ms);
  cfg.RoomLeft = Scaled(20s);
  ListenOptions o;
  o.Hello = 50ms;
  testServer srv(cfg, o);
  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
  ASSERT_TRUE(host) << dialErr;
  const std::string code = host->Lobby().Code;
  std::this_thread::sleep_for(cfg.SeatHold + 100ms);  // the host's hold is over

  // Two newcomers, each from a network of its own, host rooms: the second finds the server full and takes
  // the slot of the longest-open connection of a network holding no more than its own, the host's; while
  // both are in their holds, the host's game is turned away.
  rawClient first(srv.port(), 0, "127.0.0.1", "127.0.4.1");
  ASSERT_EQ(hostFrom(first).Op, "joined");
  rawClient second(srv.port(), 0, "127.0.0.1", "127.0.5.1");
  ASSERT_EQ(hostFrom(second).Op, "joined");
  EXPECT_TRUE(waitLobby(*host, [](const Lobby& l) {
    return l.Status.find("server full") != std::string::npos;
  })) << host->Lobby().Status;

  // Once the newcomers' holds are over, the host's game makes room in turn and sits in its own room again.
  ASSERT_TRUE(
      waitLobby(*host, [](const Lobby& l) { return l.Ended || (l.Status.empty() && !l.Seats.empty()); }));
  const Lobby back = host->Lobby();
  EXPECT_FALSE(back.Ended) << back.Err;
  EXPECT_EQ(back.Code, code);
  EXPECT_EQ(closedWith(first), "server full: your place went to a newcomer");
  ASSERT_TRUE(host->SetRace(2).ok());
  EXPECT_TRUE(waitLobby(*host, [](const Lobby& l) {
    return l.Seats.size() == 2 && l.Seats[0].Race == 2 && l.Seats[0].Connected;
  }));
}

// Players who keep taking their seats back by token before the hold is over hold them no longer than the
// hold: a newcomer to a full server gets one of their slots.
TEST(WaitingRoomTest, TakingASeatBackDoesNotStartItsHoldAgain) {
  Config cfg = testConfig();
  cfg.MaxConnections = 3;
  cfg.SeatHold = Scaled(600ms);
  ListenOptions o;
  o.Hello = Scaled(200ms);
  testServer srv(cfg, o);
  auto host = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", "127.0.5.1");
  const LobbyMsg j = hostFrom(*host);
  ASSERT_EQ(j.Op, "joined");
  auto guest = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", "127.0.5.2");
  guest->Send(network::EncodeLobbyMsg(hello("join", j.Code, "", 1)));
  LobbyMsg g = guest->Read();
  ASSERT_EQ(g.Op, "joined") << g.Msg;
  const auto rejoin = [&](std::unique_ptr<rawClient>& c, const std::string& token, const char* from) {
    auto again = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", from);
    again->Send(network::EncodeLobbyMsg(hello("rejoin", j.Code, token, 0)));
    const LobbyMsg r = again->Read();
    // Turned away, the seat stays with the old connection, which would never be closed.
    ASSERT_EQ(r.Op, "joined") << r.Msg << " " << again->Raw().CloseReason();
    EXPECT_EQ(closedWith(*c), "your seat was taken back on another connection");
    c = std::move(again);
  };
  // Three holds' time of taking the seats back, each a third of a hold after the last.
  const auto until = std::chrono::steady_clock::now() + 3 * cfg.SeatHold;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(cfg.SeatHold / 3);
    rejoin(host, j.Token, "127.0.5.1");
    rejoin(guest, g.Token, "127.0.5.2");
  }
  std::this_thread::sleep_for(o.Hello);  // the last connections are old enough to make room
  // One newcomer takes the free slot; the next finds the server full and gets the slot of a seat whose hold
  // is long over (from another network: a newcomer never takes the seat of a player of its own).
  rawClient one(srv.port(), 0, "127.0.0.1", "127.0.8.3");
  ASSERT_EQ(hostFrom(one).Op, "joined");
  rawClient two(srv.port(), 0, "127.0.0.1", "127.0.8.4");
  const LobbyMsg r = hostFrom(two);
  EXPECT_EQ(r.Op, "joined") << "turned away: " << two.Raw().CloseReason();
}

// Whoever closes a connection, its close frame tells the player why.
TEST(WaitingRoomTest, EveryConnectionTheServerClosesIsToldWhy) {
  Config cfg = testConfig();
  cfg.MaxConnections = 4;
  cfg.HellosPerConnection = 2;
  ListenOptions o;
  o.Idle = Scaled(300ms);
  o.Hello = Scaled(60s);
  testServer srv(cfg, o);

  rawClient idle(srv.port(), 0, "127.0.0.1", "127.0.6.1");
  EXPECT_EQ(closedWith(idle), "closed for want of activity");

  rawClient trickler(srv.port(), 0, "127.0.0.1", "127.0.6.2");
  ASSERT_EQ(hostFrom(trickler).Op, "joined");
  // A masked text frame of 100 bytes whose first bytes come and the rest never does.
  std::vector<unsigned char> part = {0x81, 0x80 | 100, 1, 2, 3, 4, 'x'};
  ASSERT_TRUE(trickler.Raw().WriteRaw(part.data(), part.size()));
  EXPECT_EQ(closedWith(trickler), "a message took too long to arrive");

  rawClient chatty(srv.port(), 0, "127.0.0.1", "127.0.6.3");
  for (int i = 0; i <= cfg.HellosPerConnection; ++i)
    chatty.Send(network::EncodeLobbyMsg(hello("join", "ZZZZ", "", 0)));
  EXPECT_EQ(closedWith(chatty), "too many requests on one connection");

  // A full server whose players all hold their seats turns a newcomer away.
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  std::vector<std::unique_ptr<rawClient>> hosts;
  for (int i = 0; i < cfg.MaxConnections; ++i) {
    hosts.push_back(
        std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", "127.0.7." + std::to_string(i + 1)));
    ASSERT_EQ(hostFrom(*hosts.back()).Op, "joined");
  }
  rawClient late(srv.port(), 0, "127.0.0.1", "127.0.6.4");
  EXPECT_EQ(closedWith(late), "server full");
  // The game says so too.
  auto refused = dialer("Cy").Host(bg(), srv.URL(), 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message(), "the server closed the connection: server full");

  // A stop waits a moment for each connection's closing handshake: one player reads, the others have gone.
  hosts.resize(1);
  std::thread stop([&] { srv.server->Stop(); });
  EXPECT_EQ(closedWith(*hosts.front()), "the server is shutting down");
  stop.join();
}

}  // namespace
}  // namespace corv::matchserver
