// The ranked queue with the game's own Sessions against an in-process server: pairing within the window,
// the "queued" figures, and a paired player who never links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "grevel/task/ticker.h"
#include "internal/matchserver/rating.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {
namespace {

using network::Lobby;

struct rankedServer {
  tempLadder ladder{"ranked"};
  std::shared_ptr<Store> store = ladder.store;
  std::unique_ptr<testServer> srv;

  explicit rankedServer(Config cfg = testConfig()) {
    if (!store) return;
    cfg.Ladder = store;
    cfg.QueueTick = 200ms;
    cfg.QueuedPerAddress = 4;  // every player queues from 127.0.0.1
    srv = std::make_unique<testServer>(cfg);
  }
};

TEST(RankedTest, TwoPlayersPairWithinTheWindowWhileAThirdWaits) {
  rankedServer rs;
  ASSERT_TRUE(rs.srv);
  // Cy has won often enough to stand well above a newcomer's window.
  auto cy = rs.store->Player("Cy", KeyHash("key-Cy"));
  ASSERT_TRUE(cy.ok());
  for (int i = 0; i < 20; ++i) {
    auto newcomer = rs.store->Player("Newcomer", KeyHash("newcomer-" + std::to_string(i)));
    ASSERT_TRUE(newcomer.ok());
    RankedResult r;
    r.Player[0] = cy->ID;
    r.Player[1] = newcomer->ID;
    r.Winner = 0;
    r.Map = "Heartwood";
    r.At = "2026-12-15T06:00:00Z";
    ASSERT_TRUE(rs.store->Record(r).ok());
  }
  const int cyRating = rs.store->ProfileOf(cy->ID)->Rating;
  ASSERT_GT(cyRating, 1000 + 175);

  testServer& srv = *rs.srv;
  auto c = dial(srv, "Cy", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 2); });
  ASSERT_TRUE(c) << dialErr;
  Lobby lc = c->Lobby();
  EXPECT_TRUE(lc.Ranked);
  EXPECT_TRUE(lc.Searching);
  ASSERT_TRUE(lc.Profile);
  EXPECT_EQ(lc.Profile->Rating, cyRating);
  EXPECT_EQ(lc.Queue.Window, 100);

  auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 0); });
  ASSERT_TRUE(a) << dialErr;
  auto b = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 1); });
  ASSERT_TRUE(b) << dialErr;
  for (auto* s : {a.get(), b.get()}) {
    ASSERT_TRUE(waitLobby(*s, [](const Lobby& l) { return l.Started && !l.Searching; })) << s->Lobby().Err;
    const Lobby l = s->Lobby();
    EXPECT_TRUE(l.Ranked);
    EXPECT_EQ(l.Code.size(), 8u);
    ASSERT_TRUE(l.Profile);
    EXPECT_EQ(l.Profile->PlacementLeft, 5);
    EXPECT_EQ(l.Profile->League, "");
    EXPECT_EQ(l.Profile->Tag.size(), 4u);
    EXPECT_EQ(l.Match.Races.size(), 2u);
  }
  EXPECT_NE(a->Lobby().Slot, b->Lobby().Slot);
  EXPECT_EQ(a->Lobby().Code, b->Lobby().Code);
  // Each sees the other's name with its tag: names alone may look alike.
  const std::pair<network::Session*, std::string> seen[] = {{a.get(), "Bo#" + b->Lobby().Profile->Tag},
                                                            {b.get(), "Ann#" + a->Lobby().Profile->Tag}};
  for (const auto& [s, want] : seen) {
    ASSERT_TRUE(waitLobby(*s, [&](const Lobby& l) {
      return std::any_of(l.Seats.begin(), l.Seats.end(), [&](const network::Seat& x) {
        return x.Taken && x.Slot != l.Slot && x.Name == want;
      });
    })) << want;
  }

  // Cy is left alone in the queue, the window growing every five seconds waited.
  ASSERT_TRUE(waitLobby(
      *c, [](const Lobby& l) { return l.Queue.Seconds >= 5; }, 20s));
  lc = c->Lobby();
  EXPECT_TRUE(lc.Searching);
  EXPECT_EQ(lc.Queue.Players, 1);
  EXPECT_EQ(lc.Queue.Window, QueueWindow(lc.Queue.Seconds));
  EXPECT_GE(lc.Queue.Window, 125);
  EXPECT_EQ(srv.hub->Status().Queued, 1);

  // The status page counts them all, through the listener when it serves the ladder.
  EXPECT_TRUE(waitFor([&] { return srv.hub->Status().Playing == 2; }));
  EXPECT_EQ(srv.hub->Status().Online, 3);

  // A conceded ranked match is rated, and each player hears their own change.
  ASSERT_TRUE(waitLobby(
      *a, [](const Lobby& l) { return l.Linked; }, 40s))
      << a->Lobby().Link;
  a->Leave();
  ASSERT_TRUE(waitLobby(*b, [](const Lobby& l) { return l.Over && l.Rated.has_value(); }));
  EXPECT_EQ(b->Lobby().Rated->Before, 1000);
  EXPECT_EQ(b->Lobby().Rated->After, 1024);
  EXPECT_EQ(b->Lobby().Rated->League, "");
  c->Close();
  a->Close();
  b->Close();
}

TEST(RankedTest, APairedPlayerWhoNeverLinksSendsTheOtherBackToTheQueue) {
  // The queue's ticks and the wait for the links run on the test's own clock, moved on for the links only
  // once Ann's link is up: a busy machine can take seconds to bring a link up, and Ann must have linked in
  // time to go back.
  grevel::task::ManualTime linkClock;
  Config cfg = testConfig();
  cfg.Time = &linkClock;
  cfg.LinkWait = 1500ms;
  rankedServer rs(cfg);
  ASSERT_TRUE(rs.srv);
  testServer& srv = *rs.srv;
  auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 0); });
  ASSERT_TRUE(a) << dialErr;
  // The other player speaks the lobby but never offers a game link.
  rawClient raw(srv.port());
  raw.Send(network::EncodeLobbyMsg(hello("queue", "", "", 1)));
  std::vector<std::string> ops;
  std::string code;
  network::LobbyMsg m;
  const auto readUntil = [&](const std::string& op) {
    do {
      m = raw.Read();
      ops.push_back(m.Op);
      if (m.Op == "joined") code = m.Code;
    } while (m.Op != op && m.Op != "(closed)" && ops.size() < 50);
  };
  // The queue pairs them at its next tick of the test's clock (before any link is waited for).
  readUntil("queued");
  ASSERT_EQ(m.Op, "queued");
  ASSERT_TRUE(waitFor([&] { return srv.hub->Status().Queued == 2; }));
  linkClock.Advance(200ms);  // the server's QueueTick
  readUntil("match");
  ASSERT_EQ(m.Op, "match");
  EXPECT_EQ(ops.front(), "queued");
  ASSERT_FALSE(code.empty());
  ASSERT_TRUE(waitFor(
      [&] {
        const Lobby l = a->Lobby();
        return l.Started && srv.hub->Linked(code, l.Slot);
      },
      40s))
      << a->Lobby().Link;
  linkClock.Advance(cfg.LinkWait + 1ms);
  readUntil("cancelled");
  ASSERT_EQ(m.Op, "cancelled");
  EXPECT_FALSE(m.Requeue);

  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return !l.Started && l.Searching; }))
      << a->Lobby().Err << " / " << a->Lobby().Link;
  EXPECT_EQ(a->Lobby().Status, "Your opponent did not connect, so you are back in the queue");
  EXPECT_FALSE(a->Lobby().Ended);
  EXPECT_TRUE(waitFor([&] { return srv.hub->Status().Queued == 1; }));
  // Still in the queue: the updates keep coming, a second of the test's clock later.
  linkClock.Advance(1s);
  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Queue.Seconds >= 1; }));
  EXPECT_EQ(a->Lobby().Queue.Players, 1);
  a->Close();
}

// The queue keeps the hub's time, as its rooms do: how long a player has waited, the window that widens
// with it and the pairing at each tick follow the hub's clock, however fast or slow the machine runs.
TEST(RankedTest, TheQueueRunsOnTheHubsClock) {
  tempLadder ladder("hub-clock");
  ASSERT_TRUE(ladder.store);
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.Ladder = ladder.store;
  cfg.QueueTick = 1s;
  auto hub = std::make_shared<Hub>(cfg);
  const auto queue = [&](const std::string& from, const std::string& name) {
    auto c = std::make_shared<standIn>(from);
    EXPECT_TRUE(hub->Open(c));
    hub->Message(c, queueHello(name, "key-" + name));
    EXPECT_TRUE(waitFor([&] { return c->Last() == "queued"; }, 10s)) << c->Last();
    return c;
  };
  auto ann = queue("198.51.100.1", "Ann");
  for (int s = 0; s < 6; ++s) sc.pass(1s);
  const LobbyMsg q = ann->Got().back();
  ASSERT_EQ(q.Op, "queued");
  ASSERT_TRUE(q.Queue);
  EXPECT_EQ(q.Queue->Seconds, 6);
  EXPECT_EQ(q.Queue->Window, QueueWindow(6));
  EXPECT_GT(q.Queue->Window, QueueWindow(0));

  // Bo comes in between two ticks: the pair waits for the next, however many times the hub looks first.
  auto bo = queue("203.0.113.1", "Bo");
  for (int i = 0; i < 20; ++i) sc.settle();
  EXPECT_FALSE(heard(*ann, "match"));
  sc.pass(1s);
  EXPECT_TRUE(waitFor([&] { return heard(*ann, "match") && heard(*bo, "match"); }, 10s))
      << ann->Last() << " / " << bo->Last();
  hub->Stop();
}

TEST(RankedTest, TheQueueNeedsANameAndKey) {
  rankedServer rs;
  ASSERT_TRUE(rs.srv);
  rawClient raw(rs.srv->port());
  network::LobbyMsg h = hello("queue", "", "", 0);
  h.Key.clear();
  raw.Send(network::EncodeLobbyMsg(h));
  const network::LobbyMsg m = raw.Read();
  EXPECT_EQ(m.Op, "error");
  EXPECT_EQ(m.Msg, "ranked play needs a player name and key");
}

TEST(RankedTest, AMatchConcededBeforeBothLinkedIsCalledOffUnrated) {
  rankedServer rs;
  ASSERT_TRUE(rs.srv);
  testServer& srv = *rs.srv;
  // Two players who speak the lobby but never link; Bo concedes as soon as the match is made.
  const auto queue = [&](rawClient& c, const char* name) {
    network::LobbyMsg h = hello("queue", "", "", 0);
    h.Name = name;
    h.Key = std::string("key-") + name;
    c.Send(network::EncodeLobbyMsg(h));
  };
  const auto readUntil = [](rawClient& c, std::initializer_list<const char*> ops) {
    for (int i = 0; i < 50; ++i) {
      const network::LobbyMsg m = c.Read();
      if (m.Op == "(closed)") return m;
      for (const char* o : ops) {
        if (m.Op == o) return m;
      }
    }
    return network::LobbyMsg{};
  };
  rawClient ann(srv.port()), bo(srv.port());
  queue(ann, "Ann");
  queue(bo, "Bo");
  ASSERT_EQ(readUntil(ann, {"match"}).Op, "match");
  ASSERT_EQ(readUntil(bo, {"match"}).Op, "match");
  bo.Send(R"({"op":"leave","race":0,"slot":0,"winner":0})");

  // Ann is not handed a win: the match is off and she is back in the queue.
  const network::LobbyMsg m = readUntil(ann, {"cancelled", "over"});
  ASSERT_EQ(m.Op, "cancelled") << "rated: " << (m.Rated ? m.Rated->After : 0);
  EXPECT_TRUE(m.Requeue);
  EXPECT_EQ(m.Msg, "Your opponent did not connect, so you are back in the queue");
  EXPECT_EQ(readUntil(ann, {"queued"}).Op, "queued");
  EXPECT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == 0; }, 5s));
  // Nothing was written to the ladder.
  for (const char* name : {"Ann", "Bo"}) {
    auto p = rs.store->Player(name, KeyHash(std::string("key-") + name));
    ASSERT_TRUE(p.ok()) << p.error().Message();
    auto prof = rs.store->ProfileOf(p->ID);
    ASSERT_TRUE(prof.ok()) << prof.error().Message();
    EXPECT_EQ(prof->Rating, 1000) << name;
    EXPECT_EQ(prof->Wins + prof->Losses, 0) << name;
    EXPECT_EQ(prof->PlacementLeft, 5) << name;
  }
}

}  // namespace
}  // namespace corv::matchserver
