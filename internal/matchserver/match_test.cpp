// A short online match against the computer, end to end on loopback: the game's Session links, orders go
// out as command frames, views come back and the mirror follows the server's world.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

#include "internal/matchserver/server_testing.h"

namespace corv::matchserver {
namespace {

using network::Lobby;

// The positions of one player's units after each step, as the server had them.
struct positions {
  std::mutex mu;
  std::map<uint32_t, std::map<uint64_t, std::pair<double, double>>> byTick;

  void record(const world::World& w, int owner) {
    std::map<uint64_t, std::pair<double, double>> now;
    for (const auto& [id, u] : w.Units) {
      if (u.OwnerID == owner && u.Alive) now[id] = {u.X, u.Y};
    }
    std::scoped_lock lock(mu);
    byTick[w.TickNum] = std::move(now);
  }
};

TEST(MatchTest, TwentySecondsAgainstTheComputerAtTheFastestPace) {
  auto seen = std::make_shared<positions>();
  Config cfg = testConfig();
  cfg.Pace = 1.5;
  cfg.CountdownSeconds = 0;
  // Before each step the world stands as the last view showed it.
  cfg.TestOnTick = [seen](const std::string&, world::World& w) { seen->record(w, 0); };
  testServer srv(cfg);
  auto s = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(s) << dialErr;
  const std::string code = s->Lobby().Code;
  ASSERT_TRUE(s->StartVsBots(1).ok());
  ASSERT_TRUE(waitLobby(
      *s, [](const Lobby& l) { return l.Linked; }, 40s))
      << s->Lobby().Link;
  ASSERT_TRUE(waitFor([&] { return s->Client->SinceLastView() > 0s; }, 20s));

  // One of the player's own workers is sent across the map.
  uint16_t worker = 0;
  s->Client->ReadWorld([&](const world::World* w) {
    for (const auto& [id, u] : w->Units) {
      if (u.OwnerID == 0 && worker == 0) worker = static_cast<uint16_t>(id);
    }
  });
  ASSERT_NE(worker, 0);
  const std::vector<uint16_t> ids = {worker};
  ASSERT_TRUE(s->Client->SendCommand(network::MsgMove, ids, 1000, 1000, 0).ok());

  // The move arrives as a command frame and is applied.
  EXPECT_TRUE(waitFor([&] {
    bool ordered = false;
    srv.hub->ReadMatchWorld(code, [&](const world::World& w) {
      const auto it = w.Commands.find(w.ResolveWireIDs(ids)[0]);
      ordered = it != w.Commands.end() && std::abs(it->second.TargetX - 1000) < 1e-9;
    });
    return ordered;
  }));

  // Twenty seconds of game time: 400 steps.
  uint32_t tick = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        srv.hub->ReadMatchWorld(code, [&](const world::World& w) { tick = w.TickNum; });
        return tick >= 400;
      },
      60s))
      << "the server reached step " << tick;

  // The mirror's own units stand where the server had them at the mirror's step.
  uint32_t mirrorTick = 0;
  std::map<uint64_t, std::pair<double, double>> mine;
  s->Client->ReadWorld([&](const world::World* w) {
    mirrorTick = w->TickNum;
    for (const auto& [id, u] : w->Units) {
      if (u.OwnerID == 0 && u.Alive) mine[id] = {u.X, u.Y};
    }
  });
  // The server records a step's positions as the next step begins.
  ASSERT_TRUE(waitFor([&] {
    std::scoped_lock lock(seen->mu);
    return seen->byTick.contains(mirrorTick);
  })) << mirrorTick;
  {
    std::scoped_lock lock(seen->mu);
    const auto& server = seen->byTick.at(mirrorTick);
    EXPECT_EQ(mine.size(), server.size());
    for (const auto& [id, p] : server) {
      ASSERT_TRUE(mine.contains(id)) << id;
      EXPECT_NEAR(mine.at(id).first, p.first, 0.25) << id;
      EXPECT_NEAR(mine.at(id).second, p.second, 0.25) << id;
    }
  }
  EXPECT_EQ(srv.hub->Stats().RefusedFrames, 0u);

  // Leaving concedes to the computer.
  s->Leave();
  EXPECT_TRUE(waitFor([&] { return srv.hub->Stats().Matches == 0; }));
}

}  // namespace
}  // namespace corv::matchserver
