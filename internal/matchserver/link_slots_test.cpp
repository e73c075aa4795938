// Matches waiting for their players' game links: the slots in which their offers are answered (peer
// connections cost threads) and the table of matches waiting, against a few networks that start matches
// they never link, from many loopback addresses. What a bystander still gets: its peers at once, a start
// at once, and no wait before its next match for what others did.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using ms = std::chrono::milliseconds;

// The test process's resident memory in MB, and the CPU time it has used (the server runs in it).
double linkTestResidentMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}
double linkTestCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A bare client from its own loopback address that hosts a room and starts a match against the computer:
// null when the server refused it (the error in why).
std::unique_ptr<rawClient> startAgainstBots(uint16_t port, const std::string& from, std::string* why) {
  auto c = std::make_unique<rawClient>(port, 0, "127.0.0.1", from);
  c->Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  LobbyMsg m = c->Read();
  if (m.Op != "joined") {
    if (why) *why = m.Op + ": " + m.Msg;
    return nullptr;
  }
  c->Send(R"({"op":"start","bots":true})");
  for (int i = 0; i < 4; ++i) {
    m = c->Read();
    if (m.Op == "match") return c;
    if (m.Op == "error" || m.Op == "(closed)") break;
  }
  if (why) *why = m.Op + ": " + m.Msg;
  return nullptr;
}

// The next message of c with this op, or the error (or close) that came first.
LobbyMsg untilOp(rawClient& c, const char* op) {
  for (;;) {
    LobbyMsg m = c.Read();
    if (m.Op == op || m.Op == "error" || m.Op == "(closed)") return m;
  }
}

// One place an attacker keeps a match in: from the next address of its share of a /24 each time, it
// starts against the computer, and gives the match up (leaving it) once it is `age` old, to start again.
struct attackLane {
  attackLane(std::string net, int first) : net(std::move(net)), first(first) {}
  std::string net;  // "127.a.b."
  int first = 1;    // its addresses: net + first .. first + 29
  int n = 0;
  std::unique_ptr<rawClient> c;
  std::chrono::steady_clock::time_point since{};

  std::string next() { return net + std::to_string(first + n++ % 30); }
  void giveUp() {
    if (!c) return;
    c->Send(R"({"op":"leave"})");
    c->Raw().HangUp();
    c.reset();
  }
};

// Three /24s, each starting as many matches against the computer as a network may have and offering in
// every one of them every 20 ms, never linking; each match is given up and started again once it is 1 s
// old (far younger than the link grace). A bystander from another network starts against the computer and
// links as the game does (offering again when told to retry): it links within 5 s each of 20 times and never
// has to wait before its next match. Two friends behind one address then host, join, start and play under the
// same attack.
TEST(LinkSlotsTest, ThreeNetworksOfferingFastLeaveABystanderItsPeers) {
  Config cfg = testConfig();
  // The bystander and the attackers come back at once: rooms nobody is in go quickly.
  cfg.RoomIdle = 200ms;
  cfg.RoomsPerAddress = 8;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  const uint16_t port = srv.port();

  std::vector<attackLane> lanes;
  for (int net = 0; net < 3; ++net) {
    for (int i = 0; i < cfg.MatchesPerNetwork; ++i) {
      lanes.emplace_back(fmt::format("127.3.{}.", net + 1), 1 + 30 * i);
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<int> offers{0}, starts{0}, refused{0};
  const double cpu0 = linkTestCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  std::jthread attacker([&] {
    while (!stop) {
      const auto now = std::chrono::steady_clock::now();
      for (attackLane& l : lanes) {
        if (l.c && now - l.since > 1s) l.giveUp();
        if (!l.c) {
          l.c = startAgainstBots(port, l.next(), nullptr);
          l.since = now;
          ++(l.c ? starts : refused);
        }
        if (l.c && l.c->Send(R"({"op":"offer","sdp":"v=0\r\n"})")) ++offers;
      }
      std::this_thread::sleep_for(20ms);
    }
    for (attackLane& l : lanes) l.giveUp();
  });
  // Stopped and joined however the test ends (declared after the attacker: it goes first).
  const std::shared_ptr<void> stopAttack(nullptr, [&](void*) { stop = true; });
  ASSERT_TRUE(
      waitFor([&] { return srv.hub->Stats().Matches >= 3 * cfg.MatchesPerNetwork; }, testtime::Scaled(10s)))
      << srv.hub->Stats().Matches;

  int linked = 0, tries = 0, struck = 0;
  ms longest{0};
  std::string failed;
  for (; tries < 20 && tries - linked < 3; ++tries) {
    auto s = dial(srv, "Bystander", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
    ASSERT_TRUE(s) << dialErr;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->StartVsBots(0).ok());
    const bool ok = waitLobby(
        *s, [](const Lobby& l) { return l.Linked; }, testtime::Scaled(5s));
    const auto took = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - t0);
    const Lobby l = s->Lobby();
    struck += l.Err.find("called off before you connected") != std::string::npos;
    if (ok) {
      ++linked;
      longest = std::max(longest, took);
    } else if (failed.empty()) {
      failed = fmt::format("try {}: not linked after {} ms; {} / {} / {}", tries + 1, took.count(), l.Err,
                           l.Status, l.Link);
    }
    s->Leave();
    s.reset();
    // The room it left is gone before the next try.
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Matches <= 3 * cfg.MatchesPerNetwork; }, 10s));
  }
  std::cout << "[ figure   ] three /24s offering every 20 ms (" << starts << " starts, " << refused
            << " refused, " << offers << " offers): the bystander linked " << linked << " of " << tries
            << " times, within " << longest.count() << " ms at the longest; the test process "
            << linkTestResidentMB() << " MB resident, "
            << (linkTestCpuSeconds() - cpu0) /
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()
            << " cores\n";
  EXPECT_EQ(tries, 20) << failed;
  EXPECT_EQ(linked, 20) << failed;
  EXPECT_EQ(struck, 0);

  // Two friends behind one address, under the same attack: the guest is ready, the host starts.
  auto ann = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(ann) << dialErr;
  const std::string code = ann->Lobby().Code;
  auto bo = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 1, code); });
  ASSERT_TRUE(bo) << dialErr;
  ASSERT_TRUE(bo->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*ann, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(ann->Start(true).ok());
  for (const auto& s : {ann, bo}) {
    ASSERT_TRUE(waitLobby(
        *s, [](const Lobby& l) { return l.Linked; }, testtime::Scaled(10s)))
        << s->Lobby().Err << " / " << s->Lobby().Link;
  }
  ASSERT_TRUE(waitFor([&] { return ann->Client->SinceLastView() > 0s && bo->Client->SinceLastView() > 0s; },
                      testtime::Scaled(20s)));
}

// Ten /24s (80 at the defaults, scaled to a table an eighth of the size) each keep as many matches against
// the computer as a network may have waiting, never linking, and give each up before the link grace runs out
// to start another: more matches than the table of matches waiting for links holds, always full. Every 4 s of
// the hub's time a bystander from a network of its own begins to try once a second to start a match: it does
// within 10 s in 19 of 20 tries. A host waits alone for a friend meanwhile; the friend, behind the same
// address, joins at the end and they start.
TEST(LinkSlotsTest, NetworksChurningTheWaitingTableLeaveABystanderAStart) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxUnlinked = 64;  // 512 / 8, with 80 / 8 = 10 networks
  cfg.RoomLeft = 500ms;
  cfg.RoomIdle = 500ms;
  cfg.RoomsPerAddress = 8;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  std::vector<attackLane> lanes;
  for (int net = 0; net < 10; ++net) {
    for (int i = 0; i < cfg.MatchesPerNetwork; ++i) {
      lanes.emplace_back(fmt::format("127.4.{}.", net + 1), 1 + 30 * i);
    }
  }
  // A host from a network of its own waits alone for a friend all along.
  rawClient host(srv.port(), 0, "127.0.0.1", "127.0.70.1");
  host.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  const LobbyMsg joined = host.Read();
  ASSERT_EQ(joined.Op, "joined") << joined.Msg;

  const auto hubNow = [&] { return sc.clock.Now(); };
  std::vector<grevel::task::TimePoint> startedAt(lanes.size());
  const auto attack = [&] {
    for (size_t i = 0; i < lanes.size(); ++i) {
      attackLane& l = lanes[i];
      if (l.c && hubNow() - startedAt[i] >= 6s) l.giveUp();
      if (!l.c) {
        l.c = startAgainstBots(srv.port(), l.next(), nullptr);
        startedAt[i] = hubNow();
      }
    }
  };
  int tries = 0, started = 0, bystanders = 0;
  const double cpu0 = linkTestCpuSeconds(), mb0 = linkTestResidentMB();
  const auto wall0 = std::chrono::steady_clock::now();
  ms longest{0};
  bool trying = false;  // a try under way, since when
  ms since{0};
  std::string why;
  // Tries begin on the 4 s after the last is done, and each gives up after 10 s.
  const ms step = 500ms, end = 20 * 16s;
  for (ms now{0}; now < end && (tries < 20 || trying); now += step) {
    attack();
    if (now >= 4s && now % 4s == 0s && !trying && tries < 20) {
      trying = true;
      since = now;
      ++tries;
    }
    if (trying && now - since > 10s) trying = false;
    if (trying && now % 1s == 0s) {
      auto c = startAgainstBots(srv.port(), fmt::format("127.0.60.{}", ++bystanders % 250 + 1), &why);
      if (c) {
        ++started;
        longest = std::max(longest, now - since);
        trying = false;
        c->Send(R"({"op":"leave"})");
        c->Raw().HangUp();
      }
    }
    sc.pass(step);
  }
  std::cout << "[ figure   ] ten /24s churning a table of " << cfg.MaxUnlinked << " waiting matches: a "
            << "bystander started within 10 s " << started << " of " << tries << " times (the longest "
            << longest.count() << " ms of the hub's time); " << srv.hub->Stats().Matches
            << " matches waiting; the test process " << mb0 << " MB resident before, " << linkTestResidentMB()
            << " MB after, "
            << (linkTestCpuSeconds() - cpu0) /
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()
            << " cores\n";
  EXPECT_EQ(tries, 20);
  EXPECT_GE(started, 19) << why;

  // Its friend, behind the same address, joins and is ready; the host starts, the table still full.
  rawClient guest(srv.port(), 0, "127.0.0.1", "127.0.70.1");
  guest.Send(network::EncodeLobbyMsg(hello("join", joined.Code, "", 0)));
  ASSERT_EQ(untilOp(guest, "joined").Op, "joined");
  guest.Send(R"({"op":"ready","ready":true})");
  // The host starts once it sees its friend ready, as the game's Start waits for.
  for (LobbyMsg m = host.Read(); !(m.Seats.size() == 2 && m.Seats[1].Ready); m = host.Read()) {
    ASSERT_NE(m.Op, "(closed)");
  }
  host.Send(R"({"op":"start"})");
  const LobbyMsg hostStarted = untilOp(host, "match");
  ASSERT_EQ(hostStarted.Op, "match") << hostStarted.Msg;
  EXPECT_EQ(untilOp(guest, "match").Op, "match");
  for (attackLane& l : lanes) l.giveUp();
}

// A full table of matches waiting for links counts only those still waiting: a match leaves it once its
// players link (it counts down), its player gives it up, or it is called off. A start from a network holding
// as many waiting matches as any other is told the server is busy, unless a waiting match's player has gone;
// one from a network holding none takes the place of the longest-waiting match of a network holding the
// most. The linked players play on.
TEST(LinkSlotsTest, AFullWaitingTableCountsOnlyTheMatchesStillWaiting) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxUnlinked = 5;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  // Two players of 127.0.0.0/24 start against the computer and link, as the game does.
  std::vector<std::shared_ptr<network::Session>> players;
  for (const char* name : {"Ann", "Bo"}) {
    auto s = dial(srv, name, [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
    ASSERT_TRUE(s) << dialErr;
    ASSERT_TRUE(s->StartVsBots(0).ok());
    ASSERT_TRUE(waitLobby(
        *s, [](const Lobby& l) { return l.Linked; }, testtime::Scaled(10s)))
        << s->Lobby().Err << " / " << s->Lobby().Link;
    players.push_back(std::move(s));
  }
  // Matches that never link, started 100 ms of the hub's time apart (all far within the link grace): one
  // more of that /24, one of each of two others, two of a fourth; the table is full.
  Hub& hub = *srv.hub;
  std::map<std::string, std::shared_ptr<standIn>> from;
  const auto start = [&](const std::string& addr) {
    auto c = std::make_shared<standIn>(addr);
    EXPECT_TRUE(hub.Open(c));
    hub.Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    hub.Message(c, R"({"op":"start","bots":true})");
    from[addr] = c;
    sc.pass(100ms);
    return c->Last();
  };
  for (const char* addr : {"127.0.0.2", "127.0.1.1", "127.0.2.1", "127.0.3.1", "127.0.3.2"}) {
    ASSERT_EQ(start(addr), "match") << addr;
  }
  // The fourth's second gives its match up, and a fifth network's start takes its place.
  hub.Message(from["127.0.3.2"], R"({"op":"leave"})");
  ASSERT_EQ(start("127.0.4.1"), "match");
  const auto calledOff = [&] {
    std::vector<std::string> off;
    for (const auto& [addr, c] : from) {
      if (heard(*c, "cancelled")) off.push_back(addr + " " + c->Last());
    }
    return off;
  };
  ASSERT_EQ(calledOff(), std::vector<std::string>{});

  struct next {
    const char* hangsUp;  // whose player hangs up first (its match is called off unheard)
    const char* addr;
    const char* told;
    std::vector<std::string> off;  // the matches called off by then, their players told
  };
  const std::string full = "cancelled: The server is full, so the match was called off";
  for (const next& k : {
           next{nullptr, "127.0.1.2", "error: the server is busy; try again shortly", {}},
           next{nullptr, "127.0.5.1", "match", {"127.0.0.2 " + full}},
           next{nullptr, "127.0.6.1", "match", {"127.0.0.2 " + full, "127.0.1.1 " + full}},
           next{"127.0.4.1", "127.0.2.2", "match", {"127.0.0.2 " + full, "127.0.1.1 " + full}},
           next{nullptr,
                "127.0.2.3",
                "error: the server is busy; try again shortly",
                {"127.0.0.2 " + full, "127.0.1.1 " + full}},
       }) {
    if (k.hangsUp) hub.Closed(from[k.hangsUp]);
    EXPECT_EQ(start(k.addr), k.told) << k.addr;
    EXPECT_EQ(calledOff(), k.off) << k.addr;
  }
  for (const auto& s : players) EXPECT_TRUE(s->Lobby().Linked) << s->Lobby().Err;
}

// What a player whose match is called off before it linked waits before the next, by what happened: its
// player never linked (it offered, or never did) and waits; its player asked for a slot for its peers all
// along and never had one, and does not.
TEST(LinkSlotsTest, OnlyAPlayerWhoCouldHaveLinkedIsStruck) {
  struct strikeCase {
    const char* what;
    int offers;     // how often the player offers: never, once, or every second (as the game does
                    // when told to retry)
    bool slotFull;  // another network's match holds the only slot for peers all along
    bool struck;
  };
  for (const strikeCase& k : {
           strikeCase{"never offered", 0, false, true},
           strikeCase{"offered, had its peers, never linked", 1, false, true},
           strikeCase{"asked for a slot all along, never had one", 2, true, false},
       }) {
    SCOPED_TRACE(k.what);
    sweptClock sc;
    Config cfg = sc.on(testConfig());
    cfg.MaxMatches = 1;
    cfg.LinkGrace = cfg.LinkWait * 2;  // the slot's holder is never overdue here
    auto hub = std::make_shared<Hub>(cfg);
    const auto start = [&](const std::string& from) {
      auto c = std::make_shared<standIn>(from);
      EXPECT_TRUE(hub->Open(c));
      hub->Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
      hub->Message(c, R"({"op":"start","bots":true})");
      return c;
    };
    const char* offer = R"({"op":"offer","sdp":"v=0\r\n"})";
    std::shared_ptr<standIn> holder;
    if (k.slotFull) {
      holder = start("10.70.1.1");
      ASSERT_EQ(holder->Last(), "match");
      hub->Message(holder, offer);
    }
    auto p = start("10.70.2.1");
    ASSERT_EQ(p->Last(), "match");
    bool retried = false;
    for (ms t{0}; t <= cfg.LinkWait + 1s; t += 1s) {
      if ((k.offers == 2 || (k.offers == 1 && t == 0s)) && !heard(*p, "cancelled")) {
        hub->Message(p, offer);
        retried = retried || p->Last() == "retry";
      }
      sc.pass(1s);
    }
    ASSERT_TRUE(heard(*p, "cancelled")) << p->Last();
    EXPECT_EQ(retried, k.slotFull);
    hub->Closed(p);
    auto again = start("10.70.2.1");
    if (k.struck) {
      EXPECT_EQ(
          again->Last().rfind("error: your last match was called off before you connected; try again", 0), 0u)
          << again->Last();
    } else {
      EXPECT_EQ(again->Last(), "match");
    }
    hub->Stop();
  }
}

}  // namespace
}  // namespace corv::matchserver
