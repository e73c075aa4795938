// The game client's online road against an answering peer in the test process, on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "internal/network/answerer_test.h"
#include "internal/network/client.h"
#include "tests/timescale.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;

// A client and its answerer; Link makes (or remakes) the game link.
struct onlineFixture {
  // Declared before client so that it is destroyed after it: the constructor hands client a
  // pointer to this clock.
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + 1000h};
  GameClient client{LoopbackWebRTC()};
  // Null until Link runs, so Frames may be called only after Link.
  std::unique_ptr<Answerer> answerer;

  onlineFixture() {
    client.SetTimeSource(&clock);
    // The link's own limits are the game's, sized for a plain build: a sanitizer build opens the same
    // link many times slower. Only the waits stretch; the held orders' age is on the test's clock.
    LinkTimeouts t;
    t.Gathering = testtime::Scaled(t.Gathering);
    t.Open = testtime::Scaled(t.Open);
    client.SetLinkTimeouts(t);
  }

  // Each call starts a new Answerer and destroys the one held before, unless the test has moved it
  // out first. Frames therefore sees only what arrived over the latest link.
  base::Result<void> Link() {
    answerer = std::make_unique<Answerer>();
    return client.ConnectPeer(
        grevel::task::Context::Background(), {},
        [this](const grevel::task::Context&, const std::string& offer) { return answerer->Answer(offer); });
  }

  // The frames that reached the answerer on "reliable", decoded, once there are n of them.
  std::vector<CommandFrame> Frames(size_t n, uint8_t type = 0) {
    // The result of Wait is not checked: if fewer than n frames arrive, the caller gets those that
    // did, which is why tests check the size. Type 0 takes frames of every type.
    std::vector<CommandFrame> out;
    answerer->Wait([&] {
      // Each evaluation decodes the whole list again from the start; without the clear, earlier
      // frames would be counted twice.
      out.clear();
      for (const auto& m : answerer->GotLocked("reliable")) {
        auto f = DecodeCommand(m);
        // A message that does not decode is skipped and does not count towards n.
        if (f.ok() && (type == 0 || f->MsgType == type)) out.push_back(*f);
      }
      return out.size() >= n;
    });
    return out;
  }
};

TEST(GameLinkTest, OrdersAreNumberedFromOneOnAFreshLink) {
  onlineFixture f;
  ASSERT_TRUE(f.Link().ok());
  EXPECT_TRUE(f.client.PeerHealthy());
  const std::vector<uint16_t> ids = {4, 9};
  ASSERT_TRUE(f.client.SendCommand(MsgMove, ids, 100, 200, 0).ok());
  ASSERT_TRUE(f.client.SendCommand(MsgAttack, {}, 0, 0, 17).ok());
  auto frames = f.Frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Sequence, 1u);
  EXPECT_EQ(frames[0].MsgType, MsgMove);
  EXPECT_EQ(frames[0].IDs, ids);
  EXPECT_EQ(frames[1].Sequence, 2u);
  EXPECT_EQ(frames[1].TargetID, 17);
}

TEST(GameLinkTest, HeldOrdersGoOutOnTheNextLinkNewestSixtyFourWithinTheirAge) {
  struct Case {
    const char* name;
    int older;                   // orders given, then 6 s pass
    int newer;                   // orders given just before the link
    std::vector<uint16_t> want;  // the target IDs that reach the host, in order
  };
  // Seventy orders carry the targets 1 to 70; keeping the newest 64 drops 1 to 6 and leaves 7 to
  // 70.
  std::vector<uint16_t> last64;
  for (uint16_t i = 7; i <= 70; ++i) last64.push_back(i);
  const Case cases[] = {
      {"seventy keep the newest 64", 0, 70, last64},
      {"orders older than 5 s are dropped", 3, 2, {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onlineFixture f;
    // Runs on through both loops, so a target ID tells an order's place in time: with 3 older and
    // 2 newer, 1 to 3 are old and 4 and 5 fresh.
    uint16_t target = 0;
    for (int i = 0; i < c.older; ++i) {
      // With no link the call reports an error even though the order is kept; ErrOrderHeld tells
      // this case from a lost order.
      auto r = f.client.SendCommand(MsgStop, {}, 0, 0, ++target);
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().Is(ErrOrderHeld()));
      EXPECT_EQ(r.error().Message(), "game link down: order held until it reconnects");
    }
    f.clock.Advance(6s);
    for (int i = 0; i < c.newer; ++i) EXPECT_FALSE(f.client.SendCommand(MsgStop, {}, 0, 0, ++target).ok());
    // Age does not lower this count: in the second case all 5 orders are still held, though three
    // are 6 s old. Those three are left out only when the link comes up.
    EXPECT_EQ(f.client.PendingOrders(), std::min(64, c.older + c.newer));
    ASSERT_TRUE(f.Link().ok());
    EXPECT_EQ(f.client.PendingOrders(), 0);
    auto frames = f.Frames(c.want.size());
    ASSERT_EQ(frames.size(), c.want.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      // Held orders are numbered as they go out, not as they were given: target 7 in the first
      // case and target 4 in the second both get sequence 1.
      EXPECT_EQ(frames[i].Sequence, i + 1);
      EXPECT_EQ(frames[i].TargetID, c.want[i]);
    }
  }
}

TEST(GameLinkTest, APingGetsOnePongAndAShortMessageNone) {
  onlineFixture f;
  ASSERT_TRUE(f.Link().ok());
  // The answerer's side of the channel must exist before it can be fetched by name.
  ASSERT_TRUE(f.answerer->Wait([&] { return f.answerer->HasChannelLocked("reliable"); }));
  auto host = f.answerer->ChannelNamed("reliable");
  // Turns the open callback into something the test can block on; the callback closes its own copy
  // of the signal, which releases the wait here.
  grevel::task::Signal open;
  host->OnOpen([open] { open.Close(); });
  ASSERT_TRUE(open.WaitFor(20s));
  auto ping = SerializeCommand(0, MsgPing, {}, 0, 0, 0);
  ASSERT_TRUE(ping.ok());
  ASSERT_EQ(ping->size(), 27u);
  ASSERT_TRUE(host->Send(*ping).ok());
  EXPECT_EQ(f.Frames(1, MsgPong).size(), 1u);
  // Six bytes with the ping's type byte are not a ping.
  const std::vector<uint8_t> shortMsg = {0, 0, 0, 0, MsgPing, 0};
  ASSERT_TRUE(host->Send(shortMsg).ok());
  // A valid ping behind the short message: once its pong is in, a reply to the short one would
  // make the count three instead of two.
  ASSERT_TRUE(host->Send(*ping).ok());
  EXPECT_EQ(f.Frames(2, MsgPong).size(), 2u);
  // The stop order serves as a marker behind the pongs: once it has arrived, a late extra pong
  // should be in as well.
  ASSERT_TRUE(f.client.SendCommand(MsgStop, {}, 0, 0, 0).ok());
  f.Frames(1, MsgStop);
  // With n = 0 the wait is met at once, so this counts the pongs received so far.
  EXPECT_EQ(f.Frames(0, MsgPong).size(), 2u);
  auto pong = f.Frames(1, MsgPong).front();
  EXPECT_EQ(pong.Sequence, 0u);
  EXPECT_TRUE(pong.IDs.empty());
}

TEST(GameLinkTest, AResetDuringTheAttemptCallsTheMatchOff) {
  onlineFixture f;
  Answerer answerer;
  auto r = f.client.ConnectPeer(grevel::task::Context::Background(), {},
                                [&](const grevel::task::Context&, const std::string& offer) {
                                  // The answer is made before the reset, so the attempt fails
                                  // because of the reset and not for want of an answer.
                                  auto a = answerer.Answer(offer);
                                  f.client.Reset();
                                  return a;
                                });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "the match was called off");
  EXPECT_FALSE(f.client.PeerHealthy());
}

TEST(GameLinkTest, FailedAttemptsReportTheirStep) {
  struct Case {
    const char* name;
    std::function<base::Result<std::string>(Answerer&, const std::string&)> signal;
    std::string want;
  };
  const Case cases[] = {
      {"the channel never opens",
       [](Answerer& a, const std::string& offer) {
         auto answer = a.Answer(offer);
         a.Close();  // the host goes away before the link is up
         return answer;
       },
       "data channels did not open (is UDP to the server blocked? a TURN server may be needed)"},
      {"the server does not answer",
       [](Answerer&, const std::string&) {
         return base::Result<std::string>(base::Error("the server did not answer"));
       },
       "signal: the server did not answer"},
      {"the answer is not SDP",
       [](Answerer&, const std::string&) { return base::Result<std::string>(std::string("hello")); },
       "set remote desc: the description has no media section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onlineFixture f;
    LinkTimeouts t;
    // Replaces the fixture's stretched limit, since the first case has to wait until it runs out;
    // Gathering goes back to its default.
    t.Open = 1500ms;
    f.client.SetLinkTimeouts(t);
    Answerer answerer;
    auto r = f.client.ConnectPeer(
        grevel::task::Context::Background(), {},
        [&](const grevel::task::Context&, const std::string& offer) { return c.signal(answerer, offer); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_FALSE(f.client.PeerHealthy());
  }
}

TEST(GameLinkTest, ALinkIsUnhealthyAfterCloseAndANewLinkReplacesTheOld) {
  onlineFixture f;
  ASSERT_TRUE(f.Link().ok());
  // Keeps the first answerer alive through the relink, which would otherwise destroy it, so the
  // client replaces a link whose far end is still there.
  auto first = std::move(f.answerer);
  ASSERT_TRUE(f.client.SendCommand(MsgStop, {}, 0, 0, 1).ok());
  ASSERT_TRUE(f.Link().ok());  // a relink numbers orders from 1 again
  ASSERT_TRUE(f.client.SendCommand(MsgStop, {}, 0, 0, 2).ok());
  auto frames = f.Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Sequence, 1u);
  // Target 1 went to the first answerer; finding target 2 under sequence 1 shows both that the
  // order took the new link and that the numbering restarted.
  EXPECT_EQ(frames[0].TargetID, 2);
  EXPECT_TRUE(f.client.PeerHealthy());
  f.client.Close();
  EXPECT_FALSE(f.client.PeerHealthy());
}

}  // namespace
}  // namespace corv::network
