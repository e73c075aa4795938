// The host's intake of command frames (the gate) and the game server's stop, as the match server uses them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "internal/network/fake_time_test.h"
#include "internal/network/protocol.h"
#include "internal/network/server.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> frame(uint32_t seq, uint8_t type, double x = 5, double y = 5) {
  const std::vector<uint16_t> ids = {7};
  return SerializeCommand(seq, type, ids, x, y, 0).value();
}

TEST(CommandGateTest, EachRefusalAndWhatPasses) {
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  std::vector<uint8_t> cut = frame(1, MsgMove);
  cut.pop_back();
  struct Case {
    const char* what;
    uint32_t lastSeq;
    std::vector<uint8_t> frame;
    bool admitted;
  };
  const Case cases[] = {
      {"a move", 0, frame(1, MsgMove), true},
      {"a queued move", 0, frame(1, MsgMove | MsgQueuedFlag), true},
      {"each order type", 0, frame(1, MsgSell), true},
      {"an attack-move after a gap in numbers", 3, frame(9, MsgAttackMove), true},
      {"cut short", 0, cut, false},
      {"empty", 0, {}, false},
      {"a target that is not a number", 0, frame(1, MsgMove, std::nan(""), 5), false},
      {"an infinite target", 0, frame(1, MsgMove, 5, INFINITY), false},
      {"a ping", 0, frame(1, MsgPing), false},
      {"a pong", 0, frame(1, MsgPong), false},
      {"type 0", 0, frame(1, 0), false},
      {"type 17", 0, frame(1, 17), false},
      {"type 127", 0, frame(1, 127), false},
      {"a queued ping", 0, frame(1, MsgPing | MsgQueuedFlag), false},
      {"a queued training order", 0, frame(1, MsgTrain | MsgQueuedFlag), false},
      {"the number taken last", 4, frame(4, MsgMove), false},
      {"an older number", 4, frame(2, MsgMove), false},
  };
  for (const Case& c : cases) {
    commandGate g{100, 50, c.lastSeq};
    const std::optional<ClientCommand> got = g.admit(3, c.frame, t0);
    EXPECT_EQ(got.has_value(), c.admitted) << c.what;
    EXPECT_EQ(g.refused, c.admitted ? 0u : 1u) << c.what;
    if (got) {
      EXPECT_EQ(got->PlayerID, 3) << c.what << ": the slot comes from the link";
      EXPECT_EQ(g.lastSeq, got->Sequence) << c.what;
    } else {
      EXPECT_EQ(g.lastSeq, c.lastSeq) << c.what;
    }
  }
  // The target is clamped into the world.
  commandGate g{100, 50};
  const auto c = g.admit(0, frame(1, MsgMove, -10, 1e9), t0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->TargetX, 0);
  EXPECT_EQ(c->TargetY, 50);
}

TEST(CommandGateTest, AFloodIsHeldToTheAllowance) {
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  commandGate g{100, 100};
  uint32_t seq = 0;
  int taken = 0;
  for (int i = 0; i < 100; ++i) taken += g.admit(0, frame(++seq, MsgMove), t0).has_value();
  EXPECT_EQ(taken, 60) << "a burst of 60";
  EXPECT_EQ(g.refused, 40u);
  // Refused frames are not taken, so numbering carries on from the last one taken.
  EXPECT_EQ(g.lastSeq, 60u);
  // Thirty more a second.
  taken = 0;
  for (int i = 0; i < 100; ++i) taken += g.admit(0, frame(++seq, MsgMove), t0 + 1s).has_value();
  EXPECT_EQ(taken, 30);
  // Malformed frames use up the allowance too: a flood of rubbish cannot cost more.
  commandGate bad{100, 100};
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(bad.admit(0, std::vector<uint8_t>{1, 2, 3}, t0));
  EXPECT_FALSE(bad.admit(0, frame(1, MsgMove), t0)) << "the allowance is spent";
  EXPECT_TRUE(bad.admit(0, frame(1, MsgMove), t0 + 100ms)) << "three frames' worth came back";
  // Time that runs backwards gives nothing back: the two frames left, then nothing.
  EXPECT_TRUE(bad.admit(0, frame(2, MsgMove), t0));
  EXPECT_TRUE(bad.admit(0, frame(3, MsgMove), t0));
  EXPECT_FALSE(bad.admit(0, frame(4, MsgMove), t0 + 50ms));
  // A long quiet spell refills no more than the burst.
  commandGate quiet{100, 100};
  taken = 0;
  for (int i = 0; i < 100; ++i)
    taken += quiet.admit(0, frame(static_cast<uint32_t>(i + 1), MsgMove), t0 + 1h).has_value();
  EXPECT_EQ(taken, 60);
}

TEST(CommandGateTest, TheServerGatesOnItsOwnClockAndANewLinkNumbersFromOne) {
  TestTime time;
  auto server = NewGameServer(time);
  server->World = world::NewSized(1000, 1000);
  server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, nullptr, {}, nullptr}));
  int taken = 0;
  for (uint32_t s = 1; s <= 61; ++s) taken += server->ReceiveFrame(1, frame(s, MsgStop));
  EXPECT_EQ(taken, 60);
  time.Advance(100ms);
  EXPECT_TRUE(server->ReceiveFrame(1, frame(62, MsgStop)));
  EXPECT_FALSE(server->ReceiveFrame(1, frame(1, MsgStop))) << "old numbers stay refused on the same link";
  // A new link (a new player connection with its own gate) starts again from 1.
  server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, nullptr, {}, nullptr}));
  EXPECT_TRUE(server->ReceiveFrame(1, frame(1, MsgStop)));
  server->Stop();
}

// A peer connection whose close waits for the stack's thread, as the real one does; that thread is inside
// a callback that asks the server something (and so waits for its lock).
class stackPeer : public PeerConnection {
 public:
  // A weak share, as the stack's callbacks hold: the server owns its peers, so a strong one would be a cycle.
  explicit stackPeer(const std::shared_ptr<GameServer>& s) : server_(s) {}
  void Close() override {
    auto server = server_.lock();
    if (!server) return;
    auto callback = std::async(std::launch::async, [server] { return server->Linked(1); });
    finished = callback.wait_for(10s) == std::future_status::ready;
    if (!finished) server->SetPaused(true);  // nothing more to do; the test reports the deadlock
  }
  std::atomic<bool> finished{false};

 private:
  std::weak_ptr<GameServer> server_;
};

TEST(GameServerStopTest, ClosesPeersOutsideTheLock) {
  TestTime time;
  auto server = NewGameServer(time);
  auto peer = std::make_shared<stackPeer>(server);
  server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, peer, {}, nullptr}));
  server->Stop();
  EXPECT_TRUE(peer->finished.load()) << "a stack callback waiting for the server's lock blocked Stop";
}

}  // namespace
}  // namespace corv::network
