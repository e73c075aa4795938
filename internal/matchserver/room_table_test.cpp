// The room table when it is full: ranked pairings have rooms of their own, and a new host takes the place
// of a room whose host waits alone, from the network holding the most rooms, its host told why. A host
// waiting for a friend on a server that is not full keeps its room as long as it likes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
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
using testtime::Scaled;

constexpr const char* kRoomTaken = "server full: your room went to a newcomer";

// The process's CPU time, every thread's, in seconds.
double tableCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's resident memory in MB.
double tableRssMB() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// A host on a stand-in connection from addr: its "joined", or what refused it (the connection then gone).
std::shared_ptr<standIn> tableHost(Hub& hub, const std::string& addr, std::string* refused = nullptr) {
  auto c = std::make_shared<standIn>(addr);
  if (!hub.Open(c)) {
    if (refused) *refused = "(no connection)";
    return nullptr;
  }
  hub.Message(c, network::EncodeLobbyMsg(hello("host", "", "", 0)));
  const std::vector<LobbyMsg> got = c->Got();
  if (!got.empty() && got.front().Op == "joined") return c;
  if (refused) *refused = c->Last();
  hub.Closed(c);
  return nullptr;
}

// What a stand-in's room ended with ("" while it has it).
std::string tableCancelled(standIn& c) {
  for (const LobbyMsg& m : c.Got()) {
    if (m.Op == "cancelled") return m.Msg;
  }
  return "";
}

// Hosts who wait alone in every room their networks may hold, from addresses 127.(10 + n).0.(1 + a): each
// address hosts as many rooms as it may, and hosts again on a new connection whenever it loses one.
class loneHostFlood {
 public:
  loneHostFlood(Hub& hub, int networks, int addresses, int rooms) : hub_(hub) {
    for (int n = 0; n < networks; ++n) {
      for (int a = 0; a < addresses; ++a) {
        for (int r = 0; r < rooms; ++r)
          slots_.push_back({fmt::format("127.{}.0.{}", 10 + n, 1 + a), nullptr});
      }
    }
  }
  ~loneHostFlood() { stop(); }

  // One pass: whoever lost its room (or never had one) hosts again.
  void pass() {
    for (slot& s : slots_) {
      if (s.c) {
        const std::string why = tableCancelled(*s.c);
        if (why.empty()) continue;
        {
          std::scoped_lock lock(mu_);
          ++taken_;
          told_ = why;
        }
        hub_.Closed(s.c);
        s.c.reset();
      }
      s.c = tableHost(hub_, s.addr);
    }
  }
  // Passes on a thread of its own until stop.
  void run() {
    runner_ = std::thread([this] {
      while (!done_) {
        pass();
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  void stop() {
    done_ = true;
    if (runner_.joinable()) runner_.join();
  }
  int held() const {
    int n = 0;
    for (const slot& s : slots_) n += s.c != nullptr;
    return n;
  }
  int taken() {
    std::scoped_lock lock(mu_);
    return taken_;
  }
  std::string told() {
    std::scoped_lock lock(mu_);
    return told_;
  }

 private:
  struct slot {
    std::string addr;
    std::shared_ptr<standIn> c;
  };
  Hub& hub_;
  std::vector<slot> slots_;
  std::thread runner_;
  std::atomic<bool> done_{false};
  std::mutex mu_;
  int taken_ = 0;     // rooms taken from the flood for newcomers
  std::string told_;  // what the last host who lost one was told
};

// Watches a session while d passes: false, with what it showed, as soon as it has lost its room.
testing::AssertionResult holdsItsRoom(network::Session& s, std::chrono::milliseconds d) {
  const std::string code = s.Lobby().Code;
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    const Lobby l = s.Lobby();
    if (l.Ended || l.Code != code) {
      return testing::AssertionFailure() << "room " << l.Code << " ended " << l.Ended << ": " << l.Err;
    }
    std::this_thread::sleep_for(5ms);
  }
  return testing::AssertionSuccess();
}

// 86 /24s whose hosts wait alone hold every room of the table (a quarter of the program's table, with a
// quarter of a network's share: 86 networks fill it as they fill the program's 2,048 with 24 rooms each),
// and each host whose room is taken hosts again at once. Players from 127.0.0.1 meanwhile host, are paired
// in the ranked queue, and play with a friend behind the same address.
TEST(RoomTableTest, LoneHostsOf86NetworksFillingTheTableKeepNobodyFromHostingOrBeingPaired) {
  tempLadder ladder("room-table");
  ASSERT_TRUE(ladder.store);
  const Config defaults;
  Config cfg = testConfig();
  cfg.MaxRooms = defaults.MaxRooms / 4;
  cfg.RoomsPerNetwork = defaults.RoomsPerNetwork / 4;
  cfg.RoomsPerSite = defaults.RoomsPerSite / 4;
  cfg.Ladder = ladder.store;
  cfg.QueueTick = 200ms;
  // The flood's hosts soon wait past their hold, so that they take each other's rooms all along.
  cfg.SeatHold = 500ms;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  Hub& hub = *srv.hub;

  loneHostFlood flood(hub, 86, cfg.RoomsPerNetwork / cfg.RoomsPerAddress, cfg.RoomsPerAddress);
  flood.pass();
  ASSERT_EQ(hub.Stats().Rooms, cfg.MaxRooms);
  ASSERT_GE(flood.held(), cfg.MaxRooms);
  const double cpuFrom = tableCpuSeconds();
  const auto from = std::chrono::steady_clock::now();
  flood.run();

  // Ten bystanders, one after another, each hosting and leaving again.
  int hosted = 0;
  std::chrono::milliseconds slowest{0};
  std::string refused;
  for (int i = 0; i < 10; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    auto s = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    if (!s) {
      refused = dialErr;
      continue;
    }
    slowest = std::max(slowest, took);
    hosted += took < Scaled(5s);
    s->Leave();
  }
  EXPECT_EQ(hosted, 10) << "refused: " << refused;
  EXPECT_LT(slowest, Scaled(5s));

  // A ranked pair is paired at once: private rooms keep no ranked match waiting.
  auto cy = dial(srv, "Cy", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 0); });
  ASSERT_TRUE(cy) << dialErr;
  const auto queued = std::chrono::steady_clock::now();
  auto di = dial(srv, "Di", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 1); });
  ASSERT_TRUE(di) << dialErr;
  for (auto* s : {cy.get(), di.get()}) {
    EXPECT_TRUE(waitLobby(
        *s, [](const Lobby& l) { return l.Started; }, Scaled(5s)))
        << "not paired: " << s->Lobby().Err << " / " << s->Lobby().Status;
  }
  const auto paired = std::chrono::steady_clock::now() - queued;

  // A host waits alone for a friend while the flood's hosts take each other's rooms; the friend, behind
  // the same address, joins by the code and they play.
  auto ann = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(ann) << dialErr;
  const int takenBefore = flood.taken();
  EXPECT_TRUE(holdsItsRoom(*ann, 2s));
  EXPECT_GT(flood.taken(), takenBefore) << "the flood's hosts took no room from each other meanwhile";
  const std::string code = ann->Lobby().Code;
  auto bo = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 2, code); });
  ASSERT_TRUE(bo) << dialErr;
  ASSERT_TRUE(bo->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*ann, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(ann->Start(false).ok());
  for (auto* s : {ann.get(), bo.get()}) {
    ASSERT_TRUE(waitLobby(
        *s, [](const Lobby& l) { return l.Linked; }, Scaled(40s)))
        << s->Lobby().Err << " / " << s->Lobby().Link;
  }
  EXPECT_TRUE(waitFor([&] { return ann->Client->SinceLastView() > 0s && bo->Client->SinceLastView() > 0s; },
                      Scaled(30s)));

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const double cpu = tableCpuSeconds() - cpuFrom;
  flood.stop();
  // The hosts who lost their rooms were told why, in the words of a full connection table.
  EXPECT_EQ(flood.told(), kRoomTaken);
  std::cout << "[ figure   ] " << flood.taken() << " rooms taken for newcomers in " << secs
            << " s; slowest bystander host "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms; paired in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(paired).count() << " ms; CPU "
            << cpu / secs << " cores; RSS " << tableRssMB() << " MB\n";
}

// A server that is not full: the host keeps its room ten minutes of the hub's clock. A full one: a newcomer
// takes the room whose host has waited alone the longest past its hold, from the networks holding as many
// rooms as the newcomer's own; a room of two friends, or a lone host within its hold, is not taken.
TEST(RoomTableTest, AFullTableGivesANewcomerTheLongestWaitingLoneRoomPastItsHold) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxRooms = 3;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  Hub& hub = *srv.hub;

  auto ann = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(ann) << dialErr;
  const std::string code = ann->Lobby().Code;
  sc.pass(1s);  // Ann waits longer than the next host
  auto other = tableHost(hub, "127.40.0.1");
  ASSERT_TRUE(other);
  for (int i = 1; i <= 20; ++i) {
    sc.pass(30s);
    ASSERT_FALSE(ann->Lobby().Ended) << "after " << 30 * i << " s: " << ann->Lobby().Err;
  }
  EXPECT_EQ(ann->Lobby().Code, code);

  // Two friends behind one address fill the table; nobody gives way for a server with a room free.
  std::string why;
  auto cy = tableHost(hub, "127.41.0.1", &why);
  ASSERT_TRUE(cy) << why;
  auto dee = std::make_shared<standIn>("127.41.0.1");
  ASSERT_TRUE(hub.Open(dee));
  hub.Message(dee, network::EncodeLobbyMsg(hello("join", cy->Got().front().Code, "", 1)));
  ASSERT_TRUE(heard(*dee, "joined")) << dee->Last();
  EXPECT_EQ(tableCancelled(*other), "");
  EXPECT_FALSE(ann->Lobby().Ended) << ann->Lobby().Err;

  // The newcomers to the full table: each takes the lone room waited in longest past its hold, Ann's first;
  // the game tells her why.
  auto fourth = tableHost(hub, "127.42.0.1", &why);
  ASSERT_TRUE(fourth) << why;
  ASSERT_TRUE(waitLobby(
      *ann, [](const Lobby& l) { return l.Ended; }, Scaled(5s)));
  EXPECT_EQ(ann->Lobby().Err, kRoomTaken);
  EXPECT_EQ(tableCancelled(*other), "");
  auto fifth = tableHost(hub, "127.43.0.1", &why);
  ASSERT_TRUE(fifth) << why;
  EXPECT_EQ(tableCancelled(*other), kRoomTaken);
  // The rooms left to take are within their hold: the next newcomer is refused as today.
  EXPECT_FALSE(tableHost(hub, "127.44.0.1", &why));
  EXPECT_EQ(why, "error: the server has no room free; try again shortly");
  // Once their holds are over, the lone rooms go in turn, and the friends' room stays.
  sc.pass(cfg.SeatHold);
  for (const char* at : {"127.45.0.1", "127.46.0.1"}) {
    ASSERT_TRUE(tableHost(hub, at, &why)) << at << ": " << why;
  }
  EXPECT_EQ(tableCancelled(*fourth), kRoomTaken);
  EXPECT_EQ(tableCancelled(*fifth), kRoomTaken);
  EXPECT_FALSE(tableHost(hub, "127.47.0.1", &why));
  EXPECT_EQ(tableCancelled(*cy), "");
  hub.Message(dee, R"({"op":"ready","ready":true})");
  hub.Message(cy, R"({"op":"start"})");
  EXPECT_EQ(cy->Last(), "match");
  EXPECT_EQ(dee->Last(), "match");
  EXPECT_EQ(hub.Stats().Rooms, cfg.MaxRooms);
}

// An address holds its share of rooms (here one) by the seats its players hold: a room counts toward its
// opener and whoever sits in it. A guest who leaves frees its address's share, and a player who takes its
// seat back by its token from another address takes the room's count there; the opener's address keeps it.
TEST(RoomTableTest, AnAddressHoldsItsShareOfRoomsByItsPlayersSeats) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.RoomsPerAddress = 1;
  auto hub = std::make_shared<Hub>(cfg);
  const std::string tooMany = "error: too many rooms are open from your address; close one and try again";
  const auto hostsFrom = [&](const std::string& addr) {
    std::string refused;
    return tableHost(*hub, addr, &refused) ? std::string("joined") : refused;
  };
  auto ann = tableHost(*hub, "10.90.0.1");
  ASSERT_TRUE(ann);
  const LobbyMsg room = ann->Got().front();
  auto bo = std::make_shared<standIn>("10.90.0.2");
  ASSERT_TRUE(hub->Open(bo));
  hub->Message(bo, network::EncodeLobbyMsg(hello("join", room.Code, "", 0)));
  ASSERT_TRUE(heard(*bo, "joined")) << bo->Last();
  EXPECT_EQ(hostsFrom("10.90.0.2"), tooMany) << "the guest's address holds its room";

  hub->Message(bo, R"({"op":"leave"})");
  EXPECT_EQ(hostsFrom("10.90.0.2"), "joined") << "the guest left";

  hub->Closed(ann);
  auto back = std::make_shared<standIn>("10.90.0.3");
  ASSERT_TRUE(hub->Open(back));
  hub->Message(back, network::EncodeLobbyMsg(hello("rejoin", room.Code, room.Token, 0)));
  ASSERT_TRUE(heard(*back, "joined")) << back->Last();
  EXPECT_EQ(hostsFrom("10.90.0.3"), tooMany) << "the seat taken back from another address";
  EXPECT_EQ(hostsFrom("10.90.0.1"), tooMany) << "the room's opener";
  EXPECT_EQ(hostsFrom("10.90.0.4"), "joined") << "another address of the same /24";
  hub->Stop();
}

// An IPv6 site (/48) whose hosts spread their rooms one to a home (/56) holds as many as its rooms: on a full
// table it gives way first, even within their holds, while the one room of an IPv4 network is spared.
TEST(RoomTableTest, ASiteSpreadOverItsHomesGivesWayAsOneNetwork) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxRooms = 4;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);
  Hub& hub = *srv.hub;
  std::string why;
  auto lone = tableHost(hub, "127.50.0.1", &why);
  ASSERT_TRUE(lone) << why;
  std::vector<std::shared_ptr<standIn>> site;
  for (int home = 1; home < cfg.MaxRooms; ++home) {
    site.push_back(tableHost(hub, fmt::format("2001:db8:1:{}00::1", home), &why));
    ASSERT_TRUE(site.back()) << why;
    sc.clock.Advance(10ms);  // the first waits longest, all of them well within their holds
  }
  auto newcomer = tableHost(hub, "127.51.0.1", &why);
  ASSERT_TRUE(newcomer) << why;
  EXPECT_EQ(tableCancelled(*site.front()), kRoomTaken);
  EXPECT_EQ(tableCancelled(*site.back()), "");
  EXPECT_EQ(tableCancelled(*lone), "");
  // Another home of the same site is refused rather than take a room of its own site's within their holds.
  EXPECT_FALSE(tableHost(hub, "2001:db8:1:900::1", &why));
  EXPECT_EQ(why, "error: the server has no room free; try again shortly");
}

}  // namespace
}  // namespace corv::matchserver
