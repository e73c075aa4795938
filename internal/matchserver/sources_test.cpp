// What many addresses together may cause: an attacker rarely has one. The hub is spoken to directly by
// stand-in connections whose addresses are any text (many IPv6 addresses of one /64 or one /48, many IPv4
// ones), on the test's clock; one case comes over loopback from many 127.x.y.z sources.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grevel/task/ticker.h"
#include "internal/matchserver/connections.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::LobbyMsg;

std::string encoded(const LobbyMsg& m) { return network::EncodeLobbyMsg(m); }

// A hub on the test's clock.
struct clockedHub {
  grevel::task::ManualTime clock;
  std::unique_ptr<Hub> hub;
  std::chrono::milliseconds roomLeft;

  explicit clockedHub(Config cfg = testConfig()) : roomLeft(cfg.RoomLeft) {
    cfg.Time = &clock;
    hub = std::make_unique<Hub>(std::move(cfg));
  }
  // c, alone in the room it hosted, hangs up: the room goes once its time to take it back has passed.
  void hangUp(const std::shared_ptr<standIn>& c) {
    const int rooms = hub->Stats().Rooms;
    hub->Closed(c);
    clock.Advance(roomLeft + 1us);
    EXPECT_TRUE(waitFor([&] { return hub->Stats().Rooms < rooms; }, 10s));
  }
  std::shared_ptr<standIn> open(const std::string& addr) {
    auto c = std::make_shared<standIn>(addr);
    EXPECT_TRUE(hub->Open(c)) << addr;
    return c;
  }
  // A room hosted from addr; its code ("" when refused).
  std::string host(const std::shared_ptr<standIn>& c) {
    hub->Message(c, encoded(hello("host", "", "", 0)));
    for (const LobbyMsg& m : c->Got()) {
      if (m.Op == "joined") return m.Code;
    }
    return "";
  }
};

TEST(SourcesTest, GuessingRoomCodesFromEveryNetworkOfASiteTakesYearsAndTheRightCodeStillJoins) {
  const Config cfg = testConfig();  // the program's allowances of wrong codes
  clockedHub h(cfg);
  auto owner = h.open("198.51.100.7");
  const std::string code = h.host(owner);
  ASSERT_EQ(code.size(), 8u) << code;

  // Every connection from each of 256 /64s of one /48 (four connections each) guesses until it is held.
  // No code holds a 0.
  const std::string noRoom = "error: there is no room with that code";
  auto guessAll = [&](int connsPerNet) {
    int guesses = 0;
    for (int net = 0; net < 256; ++net) {
      for (int k = 1; k <= connsPerNet; ++k) {
        auto c = h.open(fmt::format("2001:db8:7:{:x}::{}", net, k));
        for (int i = 0; i <= cfg.JoinMissesPerConnection; ++i) {
          h.hub->Message(c, encoded(hello("join", "00000000", "", 0)));
          if (c->Last() != noRoom) break;
          ++guesses;
        }
        h.hub->Closed(c);
      }
    }
    return guesses;
  };
  const int atOnce = guessAll(4);
  EXPECT_LE(atOnce, cfg.JoinMissesPerSite) << "wrong codes the /48 had answered at once";

  // During the attack, a player elsewhere who types the right code joins at once.
  auto friendly = h.open("2001:db8:99:1::5");
  h.hub->Message(friendly, encoded(hello("join", code, "", 0)));
  ASSERT_FALSE(friendly->Got().empty());
  EXPECT_EQ(friendly->Got().front().Op, "joined") << friendly->Last();

  // A minute on, the /48 has earned a few more guesses, not a few per network.
  h.clock.Advance(60s);
  const int nextMinute = guessAll(1);
  EXPECT_LE(nextMinute, 60s / cfg.JoinMissEvery + 1) << "wrong codes the /48 had answered in the next minute";

  // So, at the program's own allowance, a /48 guessing at full speed against a full server expects to
  // find a room after codes / rooms guesses, one each JoinMissEvery: centuries.
  const double codes = 1099511627776.0;  // 32^8
  const double years =
      codes / cfg.MaxRooms * std::chrono::duration<double>(cfg.JoinMissEvery).count() / (365 * 24 * 3600.0);
  EXPECT_GT(years, 100);
}

TEST(SourcesTest, AnAddressCountsUnderItsNetworkAndSite) {
  struct keyCase {
    const char* address;
    sourceKeys want;
  };
  for (const keyCase& k : {
           keyCase{"192.0.2.77", {"192.0.2.77", "192.0.2.0/24", ""}},
           keyCase{"::ffff:192.0.2.77", {"192.0.2.77", "192.0.2.0/24", ""}},
           keyCase{"2001:db8:aa:bbcc:1:2:3:4",
                   {"2001:db8:aa:bbcc::/64", "2001:db8:aa:bb00::/56", "2001:db8:aa::/48"}},
           keyCase{"2001:db8::1", {"2001:db8::/64", "2001:db8::/56", "2001:db8::/48"}},
           keyCase{"not an address", {"not an address", "", ""}},
           keyCase{"", {"", "", ""}},
       }) {
    SCOPED_TRACE(k.address);
    const sourceKeys got = keysOf(k.address);
    EXPECT_EQ(got.address, k.want.address);
    EXPECT_EQ(got.network, k.want.network);
    EXPECT_EQ(got.site, k.want.site);
  }
}

// Private rooms from many addresses of one network: as many as the network's share, then "your network"
// (or "your site"), while an address of another network still hosts.
TEST(SourcesTest, ANetworkHostsItsShareOfRoomsWhateverItsAddresses) {
  const Config cfg = testConfig();
  struct shareCase {
    const char* what;
    std::function<std::string(int)> address;  // the i-th address, each of its own at the level below
    int share;
    const char* refused;
  };
  for (const shareCase& c : {
           shareCase{"IPv4 /24", [](int i) { return fmt::format("10.40.0.{}", i + 1); }, cfg.RoomsPerNetwork,
                     "your network"},
           shareCase{"IPv6 /56", [](int i) { return fmt::format("2001:db8:41:{:x}::1", i); },
                     cfg.RoomsPerNetwork, "your network"},
           shareCase{"IPv6 /48", [](int i) { return fmt::format("2001:db8:42:{:x}00::1", i); },
                     cfg.RoomsPerSite, "your site"},
       }) {
    SCOPED_TRACE(c.what);
    clockedHub h(cfg);
    int hosted = 0;
    for (int i = 0; i < c.share + 5; ++i) hosted += !h.host(h.open(c.address(i))).empty();
    EXPECT_EQ(hosted, c.share);
    auto more = h.open(c.address(c.share + 6));
    EXPECT_EQ(h.host(more), "");
    EXPECT_EQ(more->Last(),
              fmt::format("error: too many rooms are open from {}; close one and try again", c.refused));
    EXPECT_NE(h.host(h.open("198.51.100.20")), "") << "another network";
  }
}

// Two players behind one address (a home's router, a carrier's shared address): one hosts, the other
// joins by code, both ready and play; and both queue for ranked and are paired together.
TEST(SourcesTest, TwoPlayersBehindOneAddressPlayTogether) {
  for (const char* from : {"203.0.113.5", "2001:db8:77:1::9"}) {
    SCOPED_TRACE(from);
    tempLadder ladder("one-address");
    ASSERT_TRUE(ladder.store);
    Config cfg = testConfig();
    cfg.Ladder = ladder.store;
    cfg.QueueTick = 0ms;
    clockedHub h(cfg);
    auto host = h.open(from);
    const std::string code = h.host(host);
    ASSERT_NE(code, "");
    auto guest = h.open(from);
    h.hub->Message(guest, encoded(hello("join", code, "", 1)));
    ASSERT_EQ(guest->Got().front().Op, "joined") << guest->Last();
    h.hub->Message(host, R"({"op":"ready","ready":true})");
    h.hub->Message(guest, R"({"op":"ready","ready":true})");
    h.hub->Message(host, R"({"op":"start"})");
    EXPECT_EQ(host->Last(), "match");
    EXPECT_EQ(guest->Last(), "match");

    auto ann = h.open(from), bo = h.open(from);
    h.hub->Message(ann, queueHello("Ann", "ann-key"));
    h.hub->Message(bo, queueHello("Bo", "bo-key"));
    const auto paired = [](standIn& c) {
      for (const LobbyMsg& m : c.Got()) {
        if (m.Op == "match") return true;
      }
      return false;
    };
    EXPECT_TRUE(waitFor([&] { return paired(*ann) && paired(*bo); }, 10s))
        << ann->Last() << " / " << bo->Last();
  }
}

// A stack that fails every peer connection at once.
class failingWebRTC : public network::WebRTC {
 public:
  base::Result<std::shared_ptr<network::Peer>> NewPeer(const std::vector<network::WebRTCServer>&) override {
    return base::Error("no peer connection here");
  }
};

TEST(SourcesTest, LogLinesCausedFromOutsideAreHeldToTheirAllowance) {
  Config cfg = testConfig();
  cfg.WebRTC = std::make_shared<failingWebRTC>();
  cfg.LogLinesPerAddress = 5;
  cfg.LogLineEvery = 1h;
  cfg.RoomLeft = 0ms;  // a room its host hung up on goes at once, for the next hang-up from that address
  cfg.Sweep = 1ms;
  struct Case {
    const char* what;
    std::function<void(clockedHub&)> flood;
    size_t
        most;  // log lines the flood may write, the count of those held back written at the stop among them
  };
  const Case cases[] = {
      {"offers too soon, from one connection",
       [](clockedHub& h) {
         auto c = h.open("192.0.2.10");
         ASSERT_FALSE(h.host(c).empty());
         h.hub->Message(c, R"({"op":"start","bots":true})");
         ASSERT_EQ(c->Last(), "match");
         for (int i = 0; i < 200; ++i) h.hub->Message(c, R"({"op":"offer","sdp":"v=0\r\n"})");
       },
       6},
      {"hosts that hang up, from 40 addresses of one /64, three times each",
       [](clockedHub& h) {
         for (int k = 1; k <= 40; ++k) {
           for (int i = 0; i < 3; ++i) {
             auto c = h.open(fmt::format("2001:db8:5:1::{:x}", k));
             ASSERT_FALSE(h.host(c).empty());
             h.hangUp(c);
           }
         }
       },
       6},
      {"hosts that hang up, from 300 IPv4 addresses",
       [](clockedHub& h) {
         for (int k = 0; k < 300; ++k) {
           auto c = h.open(fmt::format("10.9.{}.{}", k / 200, 1 + k % 200));
           ASSERT_FALSE(h.host(c).empty());
           h.hangUp(c);
         }
       },
       static_cast<size_t>(cfg.LogLinesPerServer) + 1},
      {"wrong room codes used up, from 200 /64s of one /48",
       [](clockedHub& h) {
         for (int net = 0; net < 200; ++net) {
           for (int k = 1; k <= 4; ++k) {
             auto c = h.open(fmt::format("2001:db8:6:{:x}::{}", net, k));
             for (int i = 0; i < 3; ++i) h.hub->Message(c, encoded(hello("join", "00000000", "", 0)));
             h.hub->Closed(c);
           }
         }
       },
       10},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    {
      clockedHub h(cfg);
      c.flood(h);
      h.hub->Stop();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LE(occurrences(log, "\n"), c.most) << c.what << ": " << log.size() << " bytes\n"
                                              << log.substr(0, 2000);
  }
}

TEST(SourcesTest, LinesHeldBackAreCountedAndTheCountWrittenOnce) {
  Config cfg = testConfig();
  cfg.LogLinesPerAddress = 2;
  cfg.LogLineEvery = 10s;
  cfg.RoomLeft = 0ms;
  cfg.Sweep = 1ms;
  testing::internal::CaptureStderr();
  {
    clockedHub h(cfg);
    // Ten hosts that hang up: ten lines, two written.
    for (int i = 0; i < 10; ++i) {
      auto c = h.open("192.0.2.20");
      ASSERT_FALSE(h.host(c).empty());
      h.hangUp(c);
    }
    // Then quiet: the count goes out on its own, at the latest when the server stops.
    h.clock.Advance(11s);
    h.hub->Stop();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(log, "\n"), 3u) << log;
  EXPECT_EQ(occurrences(log, "8 log lines caused by clients were held back"), 1u) << log;
}

TEST(SourcesTest, HostsThatHangUpFromManyLoopbackSourcesFillNoLog) {
  Config cfg = testConfig();
  cfg.LogLinesPerServer = 50;
  cfg.LogLineServerEvery = 1h;  // none earned back while the test runs, however slowly
  testing::internal::CaptureStderr();
  size_t hosted = 0;
  {
    testServer srv(cfg);
    for (int k = 0; k < 200; ++k) {
      // Each from a network of its own: the rooms a network may hold are not what this counts.
      const std::string from = fmt::format("127.3.{}.1", k);
      rawClient c(srv.port(), 0, "127.0.0.1", from);
      c.Send(encoded(hello("host", "", "", 0)));
      hosted += c.Read().Op == "joined";
      c.Close();
    }
    EXPECT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == 0; }, 10s));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hosted, 200u);
  EXPECT_LE(occurrences(log, "\n"), static_cast<size_t>(cfg.LogLinesPerServer) + 1) << log.size() << " bytes";
}

}  // namespace
}  // namespace corv::matchserver
