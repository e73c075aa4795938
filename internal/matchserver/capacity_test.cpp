// The server's capacity against many addresses at once: what a bystander still gets (a room, a friend's
// room by its code, a match against the computer, a ranked pairing) while attackers from many addresses
// hold what they can without ever playing. The hub runs on the test's clock; the figures are the longest
// a bystander was kept waiting, in the hub's time, with the program's own limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/connections.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::LobbyMsg;
using ms = std::chrono::milliseconds;

// The longest a bystander waited: from the first try that failed to the next that got through (or to the
// end), over tries made at set times.
struct waits {
  std::optional<ms> since;
  ms worst{0};
  void tried(ms at, bool ok) {
    if (ok) {
      if (since) worst = std::max(worst, at - *since);
      since.reset();
    } else if (!since) {
      since = at;
    }
  }
  ms longest(ms end) const { return since ? std::max(worst, end - *since) : worst; }
};

std::string inSeconds(ms d) { return std::to_string(static_cast<double>(d.count()) / 1000) + " s"; }

// Attackers that never link: each lane of an address hosts and starts a match against the computer (or
// queues for ranked under a key of its own), and gives it up by hanging up, at once or only once the match
// is called off; then it comes back.
struct attack {
  const char* what;
  int botAddresses;  // IPv4 addresses with four lanes each, starting matches against the computer
  int rankedKeys;    // keys queueing for ranked, from one IPv6 /64
  bool hangUpAtOnce;
  std::chrono::seconds run;
  // The longest a bystander may wait with the program's limits.
  std::function<ms(const Config&)> bound;
};

class attacker {
 public:
  attacker(Hub& hub, std::string addr, bool ranked, std::string key, bool hangUpAtOnce)
      : hub_(hub), addr_(std::move(addr)), ranked_(ranked), key_(std::move(key)), hangUp_(hangUpAtOnce) {}

  // One turn: gives up what it holds when it should, and comes back when it holds nothing.
  void turn() {
    if (c_) {
      const bool over = heard(*c_, "cancelled") || heard(*c_, "error") || c_->Closed();
      if (over || (hangUp_ && heard(*c_, "match"))) {
        hub_.Closed(c_);
        c_.reset();
      }
    }
    if (c_) return;
    auto c = std::make_shared<standIn>(addr_);
    if (!hub_.Open(c)) return;
    if (ranked_) {
      LobbyMsg h = hello("queue", "", "", 0);
      h.Name = "Mallory";
      h.Key = key_;
      hub_.Message(c, network::EncodeLobbyMsg(h));
      c_ = c;  // the ladder answers later
      return;
    }
    hub_.Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    hub_.Message(c, R"({"op":"start","bots":true})");
    if (heard(*c, "match")) {
      c_ = c;
    } else {
      hub_.Closed(c);  // refused: it hangs up and comes back at its next turn
    }
  }
  // Whether the ladder has answered its last ranked hello (always, for the other kind).
  bool answered() const { return !c_ || !ranked_ || !c_->Got().empty(); }

 private:
  Hub& hub_;
  std::string addr_;
  bool ranked_;
  std::string key_;
  bool hangUp_;
  std::shared_ptr<standIn> c_;
};

// Every attacker takes its turn; true once the ladder has answered each.
bool takeTurns(std::vector<attacker>& attackers) {
  for (attacker& at : attackers) at.turn();
  return waitFor([&] {
    return std::all_of(attackers.begin(), attackers.end(), [](const attacker& at) { return at.answered(); });
  });
}

// A hub on the test's clock with a ladder, pairing once at each step of that clock (every step is 500 ms or
// more), however many times the hub looks meanwhile.
struct ladderHub {
  tempLadder ladder;
  sweptClock sc;
  Config cfg;
  std::shared_ptr<Hub> hub;
  explicit ladderHub(const std::string& name) : ladder(name) {
    cfg = sc.on(testConfig());
    cfg.Ladder = ladder.store;
    cfg.QueueTick = 500ms;
    hub = std::make_shared<Hub>(cfg);
  }
};

// Bystanders, each from an address of its own in networks no attacker has: each second one starts a match
// against the computer (and, with rooms, one hosts a room and a friend joins it by code), and two wait in
// the ranked queue until paired. The longest each was kept waiting, in the hub's time.
struct bystanders {
  Hub& hub;
  bool rooms = false;
  waits bots{}, hosted{}, ranked{};
  int probe = 0;
  std::shared_ptr<standIn> ann{}, bo{};  // the ranked pair waiting now, and since when
  ms queuedAt{0};

  std::shared_ptr<standIn> open(const std::string& from) {
    auto c = std::make_shared<standIn>(from);
    return hub.Open(c) ? c : nullptr;
  }
  void queuePair(ms now) {
    ++probe;
    ann = std::make_shared<standIn>("198.51.100." + std::to_string(probe % 250 + 1));
    bo = std::make_shared<standIn>("203.0.113." + std::to_string(probe % 250 + 1));
    for (auto& [c, who] : {std::pair{ann, "ann"}, std::pair{bo, "bo"}}) {
      ASSERT_TRUE(hub.Open(c));
      LobbyMsg h = hello("queue", "", "", 0);
      h.Name = who;
      h.Key = "bystander-" + std::string(who) + "-" + std::to_string(probe);
      hub.Message(c, network::EncodeLobbyMsg(h));
    }
    queuedAt = now;
    // The ladder has placed both (or refused them) before the clock moves on, however slow the machine.
    ASSERT_TRUE(waitFor([&] { return !ann->Got().empty() && !bo->Got().empty(); })) << ann->Last();
  }
  // One match against the computer from an address that never failed to link: whether it started.
  bool startBots(const std::string& from) {
    auto by = open(from);
    if (!by) return false;
    hub.Message(by, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    hub.Message(by, R"({"op":"start","bots":true})");
    const bool ok = heard(*by, "match");
    hub.Closed(by);
    return ok;
  }
  bool hostAndJoin(int n) {
    auto host = open(fmt::format("192.0.{}.7", n % 250));
    if (!host) return false;
    hub.Message(host, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    const std::vector<LobbyMsg> got = host->Got();
    bool ok = !got.empty() && got.front().Op == "joined";
    if (ok) {
      auto guest = open(fmt::format("192.0.{}.8", n % 250));
      ok = guest != nullptr;
      if (guest) {
        hub.Message(guest, network::EncodeLobbyMsg(hello("join", got.front().Code, "", 0)));
        ok = heard(*guest, "joined");
        hub.Closed(guest);
      }
    }
    hub.Closed(host);
    return ok;
  }
  void step(ms now) {
    if (now % 1000ms == 0ms) {
      const int n = static_cast<int>(now / 1s);
      bots.tried(now, startBots(fmt::format("192.0.{}.{}", n % 250, 1 + n / 250 % 200)));
      if (rooms) hosted.tried(now, hostAndJoin(n));
    }
    if (!ann) {
      queuePair(now);
    } else if (heard(*ann, "match") && heard(*bo, "match")) {
      ranked.tried(queuedAt, false);
      ranked.tried(now, true);
      hub.Closed(ann);
      hub.Closed(bo);
      ann.reset();
    } else {
      // One whose opponent never came goes back to the queue through the ladder, before the clock moves on.
      for (const auto& c : {ann, bo}) {
        const std::vector<LobbyMsg> got = c->Got();
        if (!got.empty() && got.back().Op == "cancelled" && got.back().Requeue) {
          ASSERT_TRUE(waitFor([&] { return hub.Held(c); })) << c->Last();
        }
      }
    }
  }
  void end() {
    if (ann) ranked.tried(queuedAt, false);
  }
};

// Every second a bystander from an address of its own starts a match against the computer, and two
// bystanders wait in the ranked queue until paired, while the attackers take their turns first.
TEST(CapacityTest, AddressesThatNeverLinkKeepNoBystanderFromAMatchForLong) {
  const auto tenSeconds = [](const Config&) -> ms { return 10s; };
  for (const attack& a : {
           attack{"64 addresses start matches against the computer and hang up", 64, 0, true, 40s,
                  tenSeconds},
           attack{"one /64 queues four ladder keys and hangs up once paired", 0, 4, true, 40s, tenSeconds},
           // Matches waiting for links have a table of their own, larger than what 64 addresses hold.
           attack{"64 addresses start matches against the computer and hold on until called off", 64, 4,
                  false, 100s, tenSeconds},
       }) {
    SCOPED_TRACE(a.what);
    ladderHub h("capacity");
    ASSERT_TRUE(h.ladder.store);
    auto& hub = h.hub;

    std::vector<attacker> attackers;
    for (int i = 0; i < a.botAddresses; ++i) {
      for (int lane = 0; lane < 4; ++lane) {
        attackers.emplace_back(*hub, "10.1.0." + std::to_string(i + 1), false, "", a.hangUpAtOnce);
      }
    }
    for (int k = 0; k < a.rankedKeys; ++k) {
      attackers.emplace_back(*hub, "2001:db8:7:7::" + std::to_string(k + 1), true,
                             "attack-key-" + std::to_string(k), a.hangUpAtOnce);
    }

    bystanders by{*hub};
    const ms step = 500ms, end = a.run;
    for (ms now{0}; now < end; now += step) {
      ASSERT_TRUE(takeTurns(attackers));
      by.step(now);
      h.sc.pass(step);
    }
    by.end();
    std::cout << "[ figure   ] " << a.what << ": longest without a match against the computer "
              << inSeconds(by.bots.longest(end)) << ", longest wait for a ranked pairing "
              << inSeconds(by.ranked.longest(end)) << "\n";
    EXPECT_LE(by.bots.longest(end), a.bound(h.cfg));
    EXPECT_LE(by.ranked.longest(end), a.bound(h.cfg));
    hub->Stop();
  }
}

// A connection that hosts a room and stays in it, never starting: it hosts again whenever it is in none.
class roomHolder {
 public:
  roomHolder(Hub& hub, std::string addr) : hub_(hub), addr_(std::move(addr)) {}
  void turn() {
    if (c_ && !c_->Closed() && heard(*c_, "joined")) return;
    if (c_) hub_.Closed(c_);
    c_ = std::make_shared<standIn>(addr_);
    if (!hub_.Open(c_)) {
      c_.reset();
      return;
    }
    hub_.Message(c_, network::EncodeLobbyMsg(hello("host", "", "", 0)));
  }

 private:
  Hub& hub_;
  std::string addr_;
  std::shared_ptr<standIn> c_;
};

// Every address of one network takes what it may, over and over, for three minutes of the hub's time: a
// room it stays in, a match against the computer it hangs up on, a ladder key it queues and hangs up on
// once paired. Bystanders from other networks still start a match, host a room and are paired within
// 10 s all along.
TEST(CapacityTest, OneNetworkTakesNoWholeTable) {
  struct oneNetwork {
    const char* what;
    std::function<std::string(int)> address;  // of the i-th of 250 or 256
    int count;
  };
  for (const oneNetwork& net : {
           oneNetwork{"250 addresses of one IPv4 /24", [](int i) { return fmt::format("10.9.9.{}", i + 1); },
                      250},
           oneNetwork{"256 /64s of one IPv6 /56",
                      [](int i) { return fmt::format("2001:db8:5:1{:02x}::1", i); }, 256},
           oneNetwork{"256 /56s of one IPv6 /48",
                      [](int i) { return fmt::format("2001:db8:6:{:02x}00::1", i); }, 256},
       }) {
    SCOPED_TRACE(net.what);
    ladderHub h("one-network");
    ASSERT_TRUE(h.ladder.store);
    auto& hub = h.hub;
    std::vector<roomHolder> holders;
    std::vector<attacker> attackers;
    for (int i = 0; i < net.count; ++i) {
      holders.emplace_back(*hub, net.address(i));
      attackers.emplace_back(*hub, net.address(i), false, "", true);
      attackers.emplace_back(*hub, net.address(i), true, fmt::format("net-key-{}", i), true);
    }
    bystanders by{*hub, true};
    int rooms = 0, matches = 0;
    const ms step = 1s, end = 180s;
    for (ms now{0}; now < end; now += step) {
      for (roomHolder& rh : holders) rh.turn();
      ASSERT_TRUE(takeTurns(attackers));
      const HubStats st = hub->Stats();
      rooms = std::max(rooms, st.Rooms);
      matches = std::max(matches, st.Matches);
      by.step(now);
      h.sc.pass(step);
    }
    by.end();
    std::cout << "[ figure   ] " << net.what << " (most rooms " << rooms << ", matches " << matches
              << "): longest a bystander could not start against the computer "
              << inSeconds(by.bots.longest(end)) << ", host and be joined "
              << inSeconds(by.hosted.longest(end)) << ", be paired " << inSeconds(by.ranked.longest(end))
              << "\n";
    EXPECT_LE(by.bots.longest(end), 10s);
    EXPECT_LE(by.hosted.longest(end), 10s);
    EXPECT_LE(by.ranked.longest(end), 10s);
    hub->Stop();
  }
}

// 400 addresses, each of a network of its own, start matches against the computer on two lanes each and
// hold on to them until they are called off, for three minutes of the hub's time. Every 9 s a bystander
// begins to try once a second to start one: it does within 10 s in 19 of 20 tries.
TEST(CapacityTest, NeverLinkingAddressesOfManyNetworksLeaveMatchesForABystander) {
  sweptClock sc;
  auto hub = std::make_shared<Hub>(sc.on(testConfig()));
  std::vector<attacker> attackers;
  for (int i = 0; i < 400; ++i) {
    for (int lane = 0; lane < 2; ++lane) {
      attackers.emplace_back(*hub, fmt::format("10.{}.{}.1", 20 + i / 250, i % 250), false, "", false);
    }
  }
  bystanders by{*hub};
  int tries = 0, started = 0;
  std::deque<ms> trying;  // since when each try not yet through has tried (a try gives up after 10 s)
  ms longest{0};
  const ms step = 1s, end = 180s;
  for (ms now{0}; now < end; now += step) {
    ASSERT_TRUE(takeTurns(attackers));
    if (now % 9s == 0s) {
      trying.push_back(now);
      ++tries;
    }
    while (!trying.empty() && now - trying.front() > 10s) trying.pop_front();
    if (!trying.empty() && now % 1s == 0s && by.startBots(fmt::format("192.0.{}.9", tries))) {
      ++started;
      longest = std::max(longest, now - trying.front());
      trying.pop_front();
    }
    sc.pass(step);
  }
  std::cout << "[ figure   ] 400 addresses of as many networks holding matches they never link, two each: a "
            << "bystander started within 10 s " << started << " of " << tries << " times (the longest "
            << inSeconds(longest) << "); " << hub->Stats().Matches << " matches waiting at the end\n";
  EXPECT_EQ(tries, 20);
  EXPECT_GE(started, 19);
  hub->Stop();
}

// A stack that counts the peer connections it makes.
class countedWebRTC : public network::WebRTC {
 public:
  base::Result<std::shared_ptr<network::Peer>> NewPeer(const std::vector<network::WebRTCServer>& s) override {
    ++made;
    return inner_->NewPeer(s);
  }
  std::atomic<int> made{0};

 private:
  std::shared_ptr<network::WebRTC> inner_ = network::LoopbackWebRTC();
};

// Matches waiting for links are many, and cheap until their players offer: peer connections cost threads,
// so offers are answered for as many of them as may run at once (MaxMatches), and the rest told to offer
// again shortly; one waiting past LinkGrace lets go of its peers for another's.
TEST(CapacityTest, MatchesWaitingForLinksMakePeersForAsManyAsMayRun) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  auto stack = std::make_shared<countedWebRTC>();
  cfg.WebRTC = stack;
  auto hub = std::make_shared<Hub>(cfg);
  int retried = 0;
  std::vector<std::shared_ptr<standIn>> players;
  const auto startAndOffer = [&](int i) {
    auto c = std::make_shared<standIn>(fmt::format("10.60.{}.1", i));
    EXPECT_TRUE(hub->Open(c));
    hub->Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    hub->Message(c, R"({"op":"start","bots":true})");
    EXPECT_EQ(c->Last(), "match");
    hub->Message(c, R"({"op":"offer","sdp":"v=0\r\n"})");
    retried += c->Last() == "retry";
    players.push_back(c);
  };
  for (int i = 0; i < 64; ++i) startAndOffer(i);
  EXPECT_EQ(hub->Stats().Matches, 64);
  EXPECT_EQ(retried, 64 - cfg.MaxMatches);
  EXPECT_TRUE(waitFor([&] { return stack->made == cfg.MaxMatches; }, 10s)) << stack->made;
  sc.pass(cfg.LinkGrace + 1s);
  startAndOffer(64);
  EXPECT_EQ(retried, 64 - cfg.MaxMatches) << "the overdue match's peers make way";
  EXPECT_TRUE(waitFor([&] { return stack->made == cfg.MaxMatches + 1; }, 10s)) << stack->made;
  hub->Stop();
}

// A player who starts a match against the computer and goes before linking: the match is called off a few
// seconds on (sooner if its slot is wanted), and that address waits before its next match, longer each
// time; another address is not held up by it.
TEST(CapacityTest, AnAddressWhoseMatchesAreCalledOffUnlinkedWaitsLongerEachTime) {
  sweptClock sc;
  auto hub = std::make_shared<Hub>(sc.on(testConfig()));
  const auto start = [&](const std::string& addr) {
    auto c = std::make_shared<standIn>(addr);
    EXPECT_TRUE(hub->Open(c));
    hub->Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
    hub->Message(c, R"({"op":"start","bots":true})");
    const std::string got = c->Last();
    hub->Closed(c);  // gone before linking
    return got;
  };
  const auto refusal = [](int s) {
    return "error: your last match was called off before you connected; try again in " + std::to_string(s) +
           " s";
  };
  EXPECT_EQ(start("10.2.0.1"), "match");
  EXPECT_EQ(hub->Stats().Matches, 1);
  sc.pass(6s);  // called off once its player was gone for a few seconds
  EXPECT_EQ(hub->Stats().Matches, 0);
  EXPECT_EQ(start("10.2.0.1"), refusal(5));
  EXPECT_EQ(start("10.2.0.2"), "match") << "another address";
  sc.pass(5s);
  EXPECT_EQ(start("10.2.0.1"), "match");
  sc.pass(6s);
  EXPECT_EQ(start("10.2.0.1"), refusal(10));
  sc.pass(9s);
  EXPECT_EQ(start("10.2.0.1"), refusal(1));
  sc.pass(1s);
  EXPECT_EQ(start("10.2.0.1"), "match");
  hub->Stop();
}

const std::string queueFull =
    "error: too many players are in the ranked queue from your address; try again when one is paired";

// 64 /64s, each of a site of its own, queue as many ladder keys as they can, each from up to as many
// connections as the transport lets one address open, hanging up those refused and trying again; their
// keys are never paired (as after their failures to link). Then a bystander from another address still gets a
// connection, and hosts a room or waits in the queue.
TEST(CapacityTest, PlayersQueuedFromManyAddressesLeaveConnectionsForOthers) {
  tempLadder ladder("queue-cap");
  ASSERT_TRUE(ladder.store);
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.Ladder = ladder.store;
  cfg.MaxMatches = 0;
  auto hub = std::make_shared<Hub>(cfg);
  const int lanes = ListenOptions{}.MaxPerAddress;

  struct lane {
    std::string from;
    std::shared_ptr<standIn> c;
  };
  std::vector<lane> attack;
  for (int k = 1; k <= lanes; ++k) {
    for (int net = 0; net < 64; ++net)
      attack.push_back({fmt::format("2001:db8:{:x}::{:x}", 0x40 + net, k), {}});
  }
  // The most connections one /64 holds seated: waiting in the queue, or for the store to put them there.
  const auto mostSeated = [&] {
    std::map<std::string, int> seated;
    int most = 0;
    for (const lane& l : attack) {
      if (l.c && hub->Seated(l.c)) most = std::max(most, ++seated[keysOf(l.from).address]);
    }
    return most;
  };
  int keys = 0, refused = 0;
  for (int round = 0; round < 4; ++round) {
    for (lane& l : attack) {
      if (l.c) continue;
      auto c = std::make_shared<standIn>(l.from);
      if (!hub->Open(c)) continue;
      ++keys;
      hub->Message(c, queueHello("Mallory" + std::to_string(keys), "attack-key-" + std::to_string(keys)));
      l.c = c;
    }
    EXPECT_LE(mostSeated(), cfg.QueuedPerAddress) << "with hellos waiting on the store";
    ASSERT_TRUE(waitFor([&] {
      return std::all_of(attack.begin(), attack.end(),
                         [](const lane& l) { return !l.c || !l.c->Got().empty(); });
    }));
    for (lane& l : attack) {
      if (l.c && l.c->Last() != "queued") {
        refused += l.c->Last() == queueFull;
        hub->Closed(l.c);
        l.c.reset();
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(mostSeated(), cfg.QueuedPerAddress);
  EXPECT_LE(hub->Status().Queued, 64 * cfg.QueuedPerAddress);
  std::cout << "[ figure   ] 64 /64s queueing ladder keys hold " << hub->Stats().Connections << " of "
            << cfg.MaxConnections << " connections\n";

  auto host = std::make_shared<standIn>("192.0.2.1");
  ASSERT_TRUE(hub->Open(host)) << "the server is full";
  hub->Message(host, network::EncodeLobbyMsg(hello("host", "", "", 0)));
  EXPECT_TRUE(heard(*host, "joined")) << host->Last();
  auto queued = std::make_shared<standIn>("198.51.100.1");
  ASSERT_TRUE(hub->Open(queued)) << "the server is full";
  hub->Message(queued, queueHello("Ann", "bystander-key"));
  EXPECT_TRUE(waitFor([&] { return heard(*queued, "queued"); }, 10s)) << queued->Last();
  hub->Stop();
}

// A ranked player whose opponent leaves before the match goes back to the queue, within its address's
// share like everyone else: a place taken meanwhile by another player from its address holds it out.
TEST(CapacityTest, APlayerSentBackToTheQueueKeepsToItsAddressShare) {
  tempLadder ladder("queue-back");
  ASSERT_TRUE(ladder.store);
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.Ladder = ladder.store;
  cfg.QueueTick = 0ms;  // pairs at every look
  cfg.QueuedPerAddress = 1;
  auto hub = std::make_shared<Hub>(cfg);
  const auto queue = [&](const std::string& from, const std::string& name) {
    auto c = std::make_shared<standIn>(from);
    EXPECT_TRUE(hub->Open(c));
    hub->Message(c, queueHello(name, "key-" + name));
    return c;
  };
  auto ann = queue("10.3.0.1", "Ann");
  auto bo = queue("10.3.0.2", "Bo");
  ASSERT_TRUE(waitFor([&] { return heard(*ann, "match") && heard(*bo, "match"); }, 10s)) << ann->Last();
  // Ann's address queues another player while she is in her match.
  auto cy = queue("10.3.0.1", "Cy");
  ASSERT_TRUE(waitFor([&] { return cy->Last() == "queued"; }, 10s)) << cy->Last();
  hub->Message(bo, R"({"op":"leave"})");
  ASSERT_TRUE(heard(*ann, "cancelled"));
  // Back in the queue would be heard as "queued" (or "joined", paired with Cy).
  ASSERT_TRUE(waitFor([&] { return ann->Got().back().Op != "cancelled"; }, 10s));
  EXPECT_EQ(ann->Last(), queueFull);
  EXPECT_EQ(hub->Status().Queued, 1);
  hub->Stop();
}

// A lobby client from a loopback address of its own, that hosts or joins: "joined" (with the code and
// token), or what it got instead ("(closed)": the server had no connection free).
struct player {
  std::unique_ptr<rawClient> c;
  LobbyMsg j;
  player(const testServer& srv, const std::string& from, const char* op, const std::string& code = "") {
    c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", from);
    c->Send(network::EncodeLobbyMsg(hello(op, code, "", 0)));
    j = c->Read();
    if (j.Op == "joined") c->Read();  // the room's seats
  }
  bool in() const { return j.Op == "joined"; }
};

// A bystander hosts a room from one address and a friend joins it by its code from another: whether both
// got in.
bool hostAndJoin(const testServer& srv, int n) {
  player host(srv, "127.0.9." + std::to_string(n % 250 + 1), "host");
  if (!host.in()) return false;
  player guest(srv, "127.0.10." + std::to_string(n % 250 + 1), "join", host.j.Code);
  return guest.in();
}

// Each in a /24 of its own: one network holds no more than its share of connections.
std::string attackerAddress(int i) { return fmt::format("127.2.{}.1", i + 1); }

// 64 addresses host four rooms each, another address joins every one, and both hang up at once; they come
// back every other second. Each second a bystander hosts a room and a friend joins it by code. The rooms
// count against both addresses, and go a few seconds after their players.
TEST(CapacityTest, RoomsNobodyIsInDoNotKeepABystanderFromHosting) {
  sweptClock sc;
  const Config cfg = sc.on(testConfig());
  testServer srv(cfg);
  int most = 0;  // rooms open after the first attack
  const auto attack = [&] {
    for (int i = 0; i < 64; ++i) {
      for (int lane = 0; lane < 4; ++lane) {
        player host(srv, attackerAddress(i), "host");
        if (host.in()) player guest(srv, attackerAddress((i + 1) % 64), "join", host.j.Code);
      }
    }
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  };
  waits bystander;
  const ms end = 20s;
  for (ms now{0}; now < end; now += 1s) {
    if (now % 2s == 0s) attack();
    sc.settle();
    if (now == 0s) most = srv.hub->Stats().Rooms;
    bystander.tried(now, hostAndJoin(srv, static_cast<int>(now / 1s)));
    sc.pass(1s);
  }
  std::cout << "[ figure   ] rooms nobody is in: longest a bystander could not host and be joined "
            << inSeconds(bystander.longest(end)) << "; " << most << " rooms held by the first attack\n";
  EXPECT_LE(bystander.longest(end), 10s);
  EXPECT_LE(most, 64 * cfg.RoomsPerAddress / 2) << "each room has two of the addresses in it";
  // Nobody is in any room: a few seconds on, none is left.
  sc.pass(6s);
  EXPECT_EQ(srv.hub->Stats().Rooms, 0);

  // A player who drops takes the seat back by its token within a few seconds, in a room nobody else is in.
  player host(srv, "127.0.11.1", "host");
  ASSERT_TRUE(host.in()) << host.j.Msg;
  player guest(srv, "127.0.11.2", "join", host.j.Code);
  ASSERT_TRUE(guest.in()) << guest.j.Msg;
  host.c->Close();
  guest.c->Close();
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  sc.pass(2s);
  rawClient back(srv.port(), 0, "127.0.0.1", "127.0.11.2");
  back.Send(network::EncodeLobbyMsg(hello("rejoin", host.j.Code, guest.j.Token, 0)));
  const LobbyMsg r = back.Read();
  EXPECT_EQ(r.Op, "joined") << r.Msg;
}

// Every address of one loopback /24 hosts as many rooms as it may, another address of the /24 joins each,
// and both hang up; they come back every other second, so the rooms nobody is in are always there. Each
// second a bystander from another network hosts a room and a friend joins it by code.
TEST(CapacityTest, RoomsOfOneNetworkDoNotKeepABystanderFromHosting) {
  sweptClock sc;
  const Config cfg = sc.on(testConfig());
  testServer srv(cfg);
  const auto from = [](int i) { return fmt::format("127.0.30.{}", i % 250 + 1); };
  int most = 0;
  const auto attack = [&] {
    for (int i = 0; i < 250; ++i) {
      for (int lane = 0; lane < cfg.RoomsPerAddress; ++lane) {
        player host(srv, from(i), "host");
        if (host.in()) player guest(srv, from(i + 1), "join", host.j.Code);
      }
    }
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
    most = std::max(most, srv.hub->Stats().Rooms);
  };
  waits bystander;
  const ms end = 15s;
  for (ms now{0}; now < end; now += 1s) {
    if (now % 2s == 0s) attack();
    sc.settle();
    bystander.tried(now, hostAndJoin(srv, static_cast<int>(now / 1s)));
    sc.pass(1s);
  }
  std::cout << "[ figure   ] rooms of one /24 nobody is in: longest a bystander could not host and be joined "
            << inSeconds(bystander.longest(end)) << "; at most " << most << " rooms held\n";
  EXPECT_LE(bystander.longest(end), 10s);
  EXPECT_LE(most, cfg.RoomsPerNetwork + 10) << "the /24's share, and the bystanders' rooms not yet closed";
}

// 64 addresses host rooms and join every one of them from the same address, as many as they may: on a
// server with as many connections as that takes, they hold every one, seated, and say no more. Each second
// a bystander hosts a room and a friend joins it by code. The transport's wait before it may drop a
// connection that holds no seat is shortened to keep the test quick; the hub's clock is the test's.
TEST(CapacityTest, SeatsInRoomsThatAreNotPlayingDoNotHoldEveryConnection) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxConnections = 64 * cfg.RoomsPerAddress * 2;
  cfg.RoomsPerNetwork = 64 * cfg.RoomsPerAddress;  // the 64 addresses are of one /24
  ListenOptions o;
  o.Hello = 100ms;
  testServer srv(cfg, o);
  std::vector<std::unique_ptr<player>> held;
  for (int i = 0; i < 64; ++i) {
    for (int lane = 0; lane < cfg.RoomsPerAddress; ++lane) {
      held.push_back(std::make_unique<player>(srv, attackerAddress(i), "host"));
      const std::string code = held.back()->j.Code;
      held.push_back(std::make_unique<player>(srv, attackerAddress(i), "join", code));
      ASSERT_TRUE(held.back()->in()) << held.back()->j.Msg;
    }
  }
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == cfg.MaxConnections; }, 10s))
      << srv.hub->Stats().Connections;
  std::this_thread::sleep_for(2 * o.Hello);
  waits bystander;
  const ms end = 15s;
  for (ms now{0}; now < end; now += 1s) {
    sc.settle();
    bystander.tried(now, hostAndJoin(srv, static_cast<int>(now / 1s)));
    sc.pass(1s);
  }
  std::cout << "[ figure   ] " << cfg.MaxConnections << " connections held seated by 64 addresses: longest "
            << "a bystander could not host and be joined " << inSeconds(bystander.longest(end)) << "\n";
  EXPECT_LE(bystander.longest(end), 10s);
}

}  // namespace
}  // namespace corv::matchserver
