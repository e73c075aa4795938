// The lobby's transport under abuse, over loopback: clients that never read, that hold connections
// without saying anything, that trickle a message; and the ladder's reads, which must not hold up the
// lobby however slow the database is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/matchserver/gated_ladder_test.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/ladder_http.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/network/session.h"
#include "tests/loopback/loopback.h"
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using Clock = std::chrono::steady_clock;

// One lobby round trip on a fresh connection: a room hosted and "joined" back.
void roundTrip(const testServer& srv) {
  rawClient c(srv.port());
  ASSERT_TRUE(c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  const LobbyMsg j = c.Read();
  EXPECT_EQ(j.Op, "joined") << j.Msg;
}

// Every message below earns an error reply that the client never reads: its queue overflows while a
// write is in flight, and the server drops it without touching what that write still owns.
TEST(ListenerTest, AClientThatFloodsAndNeverReadsIsDroppedAndTheServerPlaysOn) {
  testServer srv;
  for (int round = 0; round < 3; ++round) {
    rawClient flood(srv.port(), 4096);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 1; }, 10s));
    int sent = 0;
    const auto end = Clock::now() + 20s;
    while (sent < 200000 && Clock::now() < end && flood.Send("not json")) ++sent;
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s))
        << "after " << sent << " messages";
    roundTrip(srv);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  }
}

TEST(ListenerTest, ASlowReadingHostIsDroppedWhileItsGuestFloodsReadyToggles) {
  Config cfg = testConfig();
  cfg.RoomsPerAddress = 8;  // every round plays from 127.0.0.1, and a room left by its players stays a while
  testServer srv(cfg);
  for (int round = 0; round < 3; ++round) {
    rawClient host(srv.port(), 4096);
    ASSERT_TRUE(host.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
    const LobbyMsg j = host.Read();
    ASSERT_EQ(j.Op, "joined") << j.Msg;
    auto guest =
        dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, j.Code); });
    ASSERT_TRUE(guest) << dialErr;
    auto hostGone = [](const Lobby& l) { return l.Seats.size() == 2 && !l.Seats[0].Connected; };
    // The host is dropped once the server's socket to it is full (the kernel lets that grow to a few
    // megabytes: some 30,000 lobby messages) and its queue behind that too: a count of toggles, which
    // a sanitizer build on a busy machine takes many times as long to reach. Nothing goes to the host
    // after the flood, so the flood itself must last until then.
    int toggles = 0;
    const auto end = Clock::now() + testtime::Scaled(30s);
    while (toggles < 200000 && Clock::now() < end && !(toggles % 64 == 0 && hostGone(guest->Lobby()))) {
      if (!guest->SetReady(toggles % 2 == 0).ok()) std::this_thread::sleep_for(5ms);
      ++toggles;
    }
    ASSERT_TRUE(waitLobby(*guest, hostGone, testtime::Scaled(10s))) << "after " << toggles << " toggles";
    // The guest plays on in its room (through a rejoin, if it fell behind reading the answers to its own
    // flood and was dropped too).
    auto raced = [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Race == 2; };
    EXPECT_TRUE(waitFor([&] { return guest->SetRace(2).ok() && waitLobby(*guest, raced, 1s); },
                        testtime::Scaled(30s)));
    roundTrip(srv);
    guest->Close();
  }
}

// One plain HTTP GET on loopback; the status, or 0 when the connection failed.
int httpGet(uint16_t port, const std::string& target) {
  auto r = loopback::Get(port, target);
  return r ? r->Status : 0;
}

// A ladder whose store is stuck in a slow write: a result being recorded waits at the gate inside its
// transaction, holding the store (as a slow query would), and every read waits behind it until release().
// The gate counts the recorder in, so nothing depends on how soon its thread runs.
struct heldStore {
  gatedLadder ladder;
  std::shared_ptr<Store> store;
  std::thread writer;
  bool held = false;

  heldStore() {
    if (!ladder.store) return;
    store = ladder.store;
    RankedResult r;
    r.Player[0] = store->Player("Ann", KeyHash("a"))->ID;
    r.Player[1] = store->Player("Bo", KeyHash("b"))->ID;
    r.Winner = 0;
    r.Map = "Heartwood";
    r.At = "2026-12-15T06:00:00Z";
    ladder.gate->Hold(true);
    writer = std::thread([st = store, r] { (void)st->Record(r); });
    held = waitFor([&] { return ladder.gate->Held >= 1; }, 10s);
    if (!held) ADD_FAILURE() << "the result was never recorded";
  }
  void release() {
    if (ladder.gate) ladder.gate->Hold(false);
    if (writer.joinable()) writer.join();
  }
  ~heldStore() { release(); }
};

// The ladder's reads wait on the store while the lobby answers at once; once the store is free they are
// answered too.
TEST(ListenerTest, ASlowLadderDoesNotHoldUpTheLobby) {
  heldStore held;
  ASSERT_TRUE(held.held);
  // The server as the program builds it on this ladder.
  Config cfg = testConfig();
  cfg.Ladder = held.store;
  testServer srv(cfg);

  // More slow requests than the listener has I/O threads.
  std::vector<std::thread> gets;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    gets.emplace_back([&] { ok += httpGet(srv.port(), "/api/leaderboard?limit=5") == 200; });
  }
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  const auto took = Clock::now() - start;
  EXPECT_TRUE(a) << dialErr;
  EXPECT_LT(took, 2s);
  EXPECT_EQ(ok, 0) << "the store was free too soon for the test to show anything";

  held.release();
  for (auto& t : gets) t.join();
  EXPECT_EQ(ok, 4);
  if (a) a->Close();
}

// One request in hand and at most maxWaiting behind it: the rest are told at once that the ladder is busy.
TEST(ListenerTest, TheLadderReaderTurnsAwayWhatItCannotHold) {
  heldStore held;
  ASSERT_TRUE(held.held);
  LadderReader reader(
      held.store, [] { return network::ServerStatus{}; }, 2);
  std::mutex mu;
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) {
    reader.Serve("127.0.0.1", "GET", "/api/leaderboard", [&](HTTPAnswer a) {
      std::scoped_lock lock(mu);
      statuses.push_back(a.Status);
    });
  }
  {
    std::scoped_lock lock(mu);
    EXPECT_GE(statuses.size(), 4u);
    for (int st : statuses) EXPECT_EQ(st, 503);
  }
  held.release();
  ASSERT_TRUE(waitFor(
      [&] {
        std::scoped_lock lock(mu);
        return statuses.size() == 7;
      },
      10s));
  std::scoped_lock lock(mu);
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200), 2);
  EXPECT_EQ(
      std::count(statuses.begin(), statuses.end(), 200) + std::count(statuses.begin(), statuses.end(), 503),
      7);
}

// Whether a WebSocket handshake with the lobby succeeds (the connection is then closed).
bool handshakes(uint16_t port) { return loopback::Client(port).Ok(); }

// One address may hold so many connections, the ladder's included; a connection closed frees its slot.
TEST(ListenerTest, ConnectionsPerAddressAreLimited) {
  ListenOptions o;
  o.MaxPerAddress = 3;
  o.HTTP = [](std::string_view, std::string_view, std::string_view, std::function<void(HTTPAnswer)> answer) {
    answer(HTTPAnswer{200, "application/json", "{}"});
  };
  testServer srv(testConfig(), o);
  std::vector<std::unique_ptr<rawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<rawClient>(srv.port()));
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 3; }, 10s));
  EXPECT_FALSE(handshakes(srv.port()));
  EXPECT_EQ(httpGet(srv.port(), "/api/status"), 0);
  held.pop_back();
  EXPECT_TRUE(waitFor([&] { return handshakes(srv.port()); }, 10s));
  held.clear();
  EXPECT_TRUE(waitFor([&] { return httpGet(srv.port(), "/api/status") == 200; }, 10s));
}

// A connection that holds no seat is closed after the idle time, pings or not; so is a seated one that
// trickles a message. A seated player who says nothing stays.
TEST(ListenerTest, IdleAndTricklingConnectionsAreClosedQuietSeatedOnesStay) {
  ListenOptions o;
  o.Idle = 300ms;
  testServer srv(testConfig(), o);
  rawClient seated(srv.port());
  ASSERT_TRUE(seated.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  ASSERT_EQ(seated.Read().Op, "joined");
  ASSERT_EQ(seated.Read().Op, "lobby");
  rawClient trickler(srv.port());
  ASSERT_TRUE(trickler.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  ASSERT_EQ(trickler.Read().Op, "joined");
  rawClient silent(srv.port());
  rawClient pinger(srv.port());
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 4; }, 10s));

  std::thread trickle([&] {
    // A masked text frame of 100 bytes, one byte every 100 ms: it would take ten seconds.
    std::vector<unsigned char> frame = {0x81, 0x80 | 100, 1, 2, 3, 4};
    frame.resize(frame.size() + 100, 'x');
    for (unsigned char b : frame) {
      if (!trickler.Raw().WriteRaw(&b, 1)) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  std::thread ping([&] {
    for (int i = 0; i < 50 && pinger.Raw().Ping(); ++i) std::this_thread::sleep_for(100ms);
  });
  const bool closed = waitFor([&] { return srv.hub->Stats().Connections == 1; }, 10s);
  trickle.join();
  ping.join();
  ASSERT_TRUE(closed) << srv.hub->Stats().Connections << " connections left";
  std::this_thread::sleep_for(3 * o.Idle);
  EXPECT_EQ(srv.hub->Stats().Connections, 1);
  ASSERT_TRUE(seated.Send(R"({"op":"race","race":2,"slot":0,"winner":0})"));
  const LobbyMsg l = seated.Read();
  ASSERT_EQ(l.Op, "lobby");
  ASSERT_EQ(l.Seats.size(), 2u);
  EXPECT_EQ(l.Seats[0].Race, 2);
}

// A full server makes room for a newcomer by dropping a connection that has had time to take a seat and
// has not: a seated player coming back gets in, and seated players are never the ones dropped.
TEST(ListenerTest, AFullServerKeepsItsSlotsForSeatedPlayers) {
  Config cfg = testConfig();
  cfg.MaxConnections = 3;
  ListenOptions o;
  o.Hello = 200ms;
  testServer srv(cfg, o);
  rawClient host(srv.port());
  ASSERT_TRUE(host.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  const LobbyMsg j = host.Read();
  ASSERT_EQ(j.Op, "joined");
  std::string token;
  {
    rawClient guest(srv.port());
    ASSERT_TRUE(guest.Send(network::EncodeLobbyMsg(hello("join", j.Code, "", 1))));
    const LobbyMsg g = guest.Read();
    ASSERT_EQ(g.Op, "joined") << g.Msg;
    token = g.Token;
  }  // the guest's connection drops
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 1; }, 10s));
  // Two connections that never say who they are fill the server.
  rawClient idle1(srv.port());
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 2; }, 10s));
  rawClient idle2(srv.port());
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 3; }, 10s));
  std::this_thread::sleep_for(2 * o.Hello);

  rawClient back(srv.port());
  ASSERT_TRUE(back.Send(network::EncodeLobbyMsg(hello("rejoin", j.Code, token, 0))));
  const LobbyMsg r = back.Read();
  EXPECT_EQ(r.Op, "joined") << r.Msg;
  EXPECT_EQ(idle1.Read().Op, "(closed)") << "the longest-open idle connection makes room";
  // A newcomer takes the other idle slot; the next finds only seated players and a connection too new
  // to drop, and is turned away.
  rawClient third(srv.port());
  ASSERT_TRUE(third.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  EXPECT_EQ(third.Read().Op, "joined");
  EXPECT_EQ(idle2.Read().Op, "(closed)");
  rawClient fourth(srv.port());
  EXPECT_EQ(fourth.Read().Op, "(closed)");
  EXPECT_EQ(srv.hub->Stats().Connections, 3);
  ASSERT_TRUE(host.Send(R"({"op":"race","race":2,"slot":0,"winner":0})"));
  // The host reads what it was sent meanwhile, up to the answer.
  LobbyMsg l;
  for (int i = 0; i < 10 && !(l.Op == "lobby" && l.Seats.size() == 2 && l.Seats[0].Race == 2); ++i)
    l = host.Read();
  ASSERT_EQ(l.Op, "lobby");
  ASSERT_EQ(l.Seats.size(), 2u);
  EXPECT_EQ(l.Seats[0].Race, 2);
  EXPECT_TRUE(l.Seats[1].Connected);
}

}  // namespace
}  // namespace corv::matchserver
