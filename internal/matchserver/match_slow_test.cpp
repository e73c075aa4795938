// Whole online matches on one machine: two Sessions in the test process against the match server on
// loopback, to "over" by a scripted victory, by leaving and against the computer; over wss with a
// certificate the clients trust; and once with the program's own time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "internal/matchserver/server_testing.h"

namespace corv::matchserver {
namespace {

using network::Lobby;

struct pair2 {
  std::shared_ptr<network::Session> a, b;
};

// Hosts a room, joins it, readies both and starts; both linked when it returns.
pair2 startRoomMatch(testServer& srv, const std::string& scheme, const std::vector<std::string>& authorities = {}) {
  pair2 p;
  auto withCA = [&](const std::string& name) {
    network::Dialer d = dialer(name);
    d.ExtraAuthorities = authorities;
    return d;
  };
  auto a = withCA("Ann").Host(bg(), srv.URL(scheme.c_str()), 0);
  if (!a.ok()) {
    ADD_FAILURE() << a.error().Message();
    return p;
  }
  p.a = *a;
  auto b = withCA("Bo").Join(bg(), srv.URL(scheme.c_str()), 1, p.a->Lobby().Code);
  if (!b.ok()) {
    ADD_FAILURE() << b.error().Message();
    return p;
  }
  p.b = *b;
  EXPECT_TRUE(p.a->SetReady(true).ok());
  EXPECT_TRUE(p.b->SetReady(true).ok());
  EXPECT_TRUE(waitLobby(*p.a, [](const Lobby& l) {
    return l.Seats.size() == 2 && l.Seats[0].Ready && l.Seats[1].Ready;
  }));
  EXPECT_TRUE(p.a->Start(true).ok());
  EXPECT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Linked; }, 40s)) << p.a->Lobby().Link;
  EXPECT_TRUE(waitLobby(*p.b, [](const Lobby& l) { return l.Linked; }, 40s)) << p.b->Lobby().Link;
  return p;
}

TEST(MatchSlowTest, AScriptedVictoryEndsTheMatchForBoth) {
  auto strike = std::make_shared<std::atomic<bool>>(false);
  Config cfg = testConfig();
  // The test's hand: slot 1's structures fall at once.
  cfg.TestOnTick = [strike](const std::string&, world::World& w) {
    if (!strike->load()) return;
    for (auto& [id, b] : w.Buildings) {
      if (b.OwnerID == 1) {
        b.HP = 0;
        b.Alive = false;
      }
    }
  };
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  ASSERT_TRUE(waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }));
  strike->store(true);
  for (auto* s : {p.a.get(), p.b.get()}) {
    ASSERT_TRUE(waitLobby(*s, [](const Lobby& l) { return l.Over; }));
    EXPECT_EQ(s->Lobby().Winner, 0);
    EXPECT_FALSE(s->Lobby().Draw);
  }
  p.a->Close();
  p.b->Close();
}

TEST(MatchSlowTest, AHostThatLeavesLosesAndTheGuestWins) {
  testServer srv;
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  p.a->Leave();
  ASSERT_TRUE(waitLobby(*p.b, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.b->Lobby().Winner, 1);
  p.b->Close();
}

TEST(MatchSlowTest, APlayerGoneTooLongLoses) {
  Config cfg = testConfig();
  cfg.Absent = 1500ms;
  cfg.Silent = 6s;  // the host pings every 5 s
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  ASSERT_TRUE(waitFor([&] { return p.b->Client->SinceLastView() > 0s; }));
  // The guest's game goes away without a word: its link and its lobby connection drop.
  p.b->Close();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }, 30s));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  p.a->Close();
}

// A certificate for 127.0.0.1 made for the test, and the key beside it.
struct selfSigned {
  std::filesystem::path dir;
  std::string cert, key;
  bool ok = false;

  selfSigned() {
    dir = std::filesystem::temp_directory_path() / ("corv-wss-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                            "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~selfSigned() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(MatchSlowTest, OverWssWithACertificateTheClientsTrust) {
  selfSigned tls;
  if (!tls.ok) GTEST_SKIP() << "the openssl command could not make a certificate";
  ListenOptions o;
  o.CertFile = tls.cert;
  o.KeyFile = tls.key;
  testServer srv(testConfig(), o);
  // Without the certificate's authority the client refuses the server.
  auto refused = dialer("Ann").Host(bg(), srv.URL("wss"), 0);
  ASSERT_FALSE(refused.ok());
  pair2 p = startRoomMatch(srv, "wss", {tls.cert});
  ASSERT_TRUE(p.a && p.b);
  ASSERT_TRUE(waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }));
  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  p.a->Close();
}

TEST(MatchSlowTest, WithTheProgramsOwnTimeOuts) {
  Config cfg;  // the defaults of the program, the loopback stack aside
  cfg.WebRTC = network::LoopbackWebRTC();
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  EXPECT_EQ(p.a->Lobby().Status, "Both players connected — the match begins in 3 s");
  ASSERT_TRUE(waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }, 30s));
  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  p.a->Close();
}

}  // namespace
}  // namespace corv::matchserver
