// How many matches run at once: the program's default follows the machine's cores and memory, and
// --max-matches holds whatever the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "grevel/task/pool.h"
#include "internal/matchserver/server.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"
#include "internal/transport/server.h"
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(RunningMatchesTest, TheDefaultFollowsTheCoresAndMemory) {
  struct machine {
    int cores;
    uint64_t memory;
    uint64_t files;
    int want;
  };
  const int perCore = static_cast<int>(0.5 / kMatchCoreShare);
  const uint64_t plenty = 1 << 20;
  for (const machine& m : {
           machine{1, 2 * kGiB, plenty, kFewestMatches},   // a small machine still hosts the fewest
           machine{8, 24 * kGiB, plenty, 8 * perCore},     // the cores bound it
           machine{64, 256 * kGiB, plenty, 64 * perCore},  // eight times the cores, eight times the matches
           machine{64, 4 * kGiB, plenty, static_cast<int>(4 * kGiB / 8 / kMatchBytes)},  // the memory does
           machine{64, 256 * kGiB, 4096, (4096 - kFilesBesideConnections) / 2 / kFilesPerMatch},  // the files
           machine{8, 24 * kGiB, 1024, kFewestMatches},  // a low open-file limit: the fewest, as ever
           machine{0, 0, 0, kFewestMatches},             // nothing known
       }) {
    SCOPED_TRACE(testing::Message() << m.cores << " cores, " << m.memory / kGiB << " GiB, " << m.files
                                    << " files");
    EXPECT_EQ(MatchesFor(m.cores, m.memory, m.files), std::max(kFewestMatches, m.want));
  }
  // On our 8 cores, the shares of one network and one site leave most of the matches to others (today's
  // 16 went to two /24s or one /48).
  const Config shares;
  EXPECT_GE(MatchesFor(8, 24 * kGiB, plenty), 4 * shares.MatchesPerNetwork);
  EXPECT_GE(MatchesFor(8, 24 * kGiB, plenty), 2 * shares.MatchesPerSite);

  // The program's default is this machine's, and --help says so.
  const uint64_t memory =
      static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const ServerOptions defaults;
  EXPECT_EQ(defaults.Hub.MaxMatches,
            MatchesFor(grevel::task::Processors(), memory, transport::RaiseFileLimit()));
  EXPECT_NE(LimitHelp(defaults).find("(default " + std::to_string(defaults.Hub.MaxMatches) + ")"),
            std::string::npos);
}

// --max-matches 1 on a machine that would host more: one match against the computer links and plays, and
// a second player's start is refused until it is over.
TEST(RunningMatchesTest, AnExplicitFlagHolds) {
  ServerOptions o;
  const auto& flags = LimitFlags();
  const auto f =
      std::find_if(flags.begin(), flags.end(), [](const LimitFlag& f) { return f.Name == "--max-matches"; });
  ASSERT_NE(f, flags.end());
  ASSERT_TRUE(f->Set(o, "1"));
  ASSERT_EQ(o.Hub.MaxMatches, 1);
  const Config test = testConfig();
  o.Hub.WebRTC = test.WebRTC;
  o.Hub.CountdownSeconds = test.CountdownSeconds;
  o.Hub.Gathering = test.Gathering;
  o.Hub.Sweep = test.Sweep;
  o.Listen.Port = 0;
  auto started = Server::Start(std::move(o));
  ASSERT_TRUE(started.ok()) << started.error().Message();
  std::unique_ptr<Server> srv = std::move(*started);
  const std::string url = "ws://127.0.0.1:" + std::to_string(srv->Port()) + "/ws";

  auto ann = dialer("Ann").Host(bg(), url, 0);
  ASSERT_TRUE(ann.ok()) << ann.error().Message();
  ASSERT_TRUE((*ann)->StartVsBots(1).ok());
  ASSERT_TRUE(waitLobby(
      **ann, [](const network::Lobby& l) { return l.Linked; }, testtime::Scaled(40s)))
      << (*ann)->Lobby().Link;

  rawClient bo(srv->Port(), 0, "127.0.0.1", "127.0.93.1");
  bo.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  ASSERT_EQ(bo.Read().Op, "joined");
  ASSERT_EQ(bo.Read().Op, "lobby");
  bo.Send(R"({"op":"start","bots":true})");
  const network::LobbyMsg refused = bo.Read();
  EXPECT_EQ(refused.Op, "error");
  EXPECT_EQ(refused.Msg, "the server is busy; try again shortly");

  // Ann leaves: her match is over and its slot is free.
  (*ann)->Leave();
  ASSERT_TRUE(waitFor([&] { return srv->Hub()->Stats().Matches == 0; }, testtime::Scaled(20s)));
  bo.Send(R"({"op":"start","bots":true})");
  network::LobbyMsg m = bo.Read();
  while (m.Op == "lobby") m = bo.Read();
  EXPECT_EQ(m.Op, "match") << m.Msg;
}

}  // namespace
}  // namespace corv::matchserver
