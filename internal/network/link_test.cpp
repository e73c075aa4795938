#include "internal/network/link.h"

// The time-out test stalls the stack's own thread through a GLib emission hook.
#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "grevel/task/pool.h"
#include "internal/network/answerer_test.h"
#include "internal/network/stack_order.h"
#include "tests/timescale.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;

// An offering peer with both game-link channels, linked to an in-process answerer.
struct linkedPair {
  std::shared_ptr<Peer> offerer;
  std::shared_ptr<Channel> reliable;
  std::shared_ptr<Channel> state;
  Answerer answerer;
  grevel::task::Signal opened;

  base::Result<void> Link() {
    auto p = LoopbackWebRTC()->NewPeer({});
    if (!p.ok()) return p.error();
    offerer = *p;
    auto r = offerer->CreateDataChannel("reliable", ChannelOptions{true, -1});
    if (!r.ok()) return r.error();
    reliable = *r;
    auto s = offerer->CreateDataChannel("state", ChannelOptions{false, 0});
    if (!s.ok()) return s.error();
    state = *s;
    grevel::task::Signal o = opened;
    reliable->OnOpen([o] { o.Close(); });
    auto offer = offerer->CreateOffer();
    if (!offer.ok()) return offer.error();
    if (auto ok = offerer->SetLocalDescription("offer", *offer); !ok.ok()) return ok.error();
    offerer->GatheringComplete().WaitFor(5s);
    auto answer = answerer.Answer(offerer->LocalDescription());
    if (!answer.ok()) return answer.error();
    if (auto ok = offerer->SetRemoteDescription("answer", *answer); !ok.ok()) return ok.error();
    if (!opened.WaitFor(20s)) return base::Error("reliable did not open");
    return base::Ok();
  }
  ~linkedPair() {
    if (offerer) offerer->Close();
  }
};

TEST(LinkTest, ChannelsOpenWithTheirDeliveryAndCarryBinaryBothWays) {
  linkedPair link;
  ASSERT_TRUE(link.Link().ok());
  ASSERT_TRUE(link.answerer.Wait(
      [&] { return link.answerer.HasChannelLocked("reliable") && link.answerer.HasChannelLocked("state"); }));
  auto reliable = link.answerer.ChannelNamed("reliable");
  auto state = link.answerer.ChannelNamed("state");
  EXPECT_TRUE(reliable->Options().Ordered);
  EXPECT_LT(reliable->Options().MaxRetransmits, 0);
  EXPECT_FALSE(state->Options().Ordered);
  EXPECT_EQ(state->Options().MaxRetransmits, 0);

  // Offerer to answerer, with a zero byte inside: the channel carries binary, not text.
  const std::vector<uint8_t> up = {1, 0, 2, 255, 3};
  ASSERT_TRUE(link.reliable->Send(up).ok());
  ASSERT_TRUE(link.answerer.Wait([&] { return !link.answerer.GotLocked("reliable").empty(); }));
  EXPECT_EQ(link.answerer.Got("reliable").front(), up);

  // Answerer to offerer on the answering side's handle of "state".
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> down;
  link.state->OnMessage([&](std::span<const uint8_t> m) {
    std::scoped_lock lock(mu);
    down.assign(m.begin(), m.end());
    cv.notify_all();
  });
  ASSERT_TRUE(state->Open() || link.answerer.Wait([&] { return state->Open(); }));
  const std::vector<uint8_t> view = {9, 0, 0, 7};
  ASSERT_TRUE(state->Send(view).ok());
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return !down.empty(); }));
  EXPECT_EQ(down, view);
}

TEST(LinkTest, BufferedAmountRisesUnderABurstAndTheLowEventFires) {
  linkedPair link;
  ASSERT_TRUE(link.Link().ok());
  grevel::task::Signal low;
  link.reliable->SetBufferedAmountLowThreshold(64 * 1024);
  link.reliable->OnBufferedAmountLow([low] { low.Close(); });
  const std::vector<uint8_t> chunk(16 * 1024, 0xab);
  uint64_t peak = 0;
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(link.reliable->Send(chunk).ok());
    peak = std::max(peak, link.reliable->BufferedAmount());
  }
  EXPECT_GT(peak, 64u * 1024);
  EXPECT_TRUE(low.WaitFor(30s));
  EXPECT_TRUE(link.answerer.Wait([&] { return link.answerer.GotLocked("reliable").size() == 256; }, 60s));
}

// A game drops a channel while the stack's thread is still delivering on it. A delivery may still be inside
// the channel's handler then, or begin just after the drop: the channel's state stays until the last of
// them has returned (under the thread sanitizer: no report of its release against a delivery), and the
// rest of the link goes on.
TEST(LinkTest, AChannelDroppedWhileMessagesArriveLeavesTheLinkWorking) {
  linkedPair link;
  ASSERT_TRUE(link.Link().ok());
  ASSERT_TRUE(link.answerer.Wait(
      [&] { return link.answerer.HasChannelLocked("reliable") && link.answerer.HasChannelLocked("state"); }));
  auto fromAnswerer = link.answerer.ChannelNamed("reliable");
  // Counted without a lock, so that nothing in the test orders the deliveries before the drop.
  auto arrived = std::make_shared<std::atomic<int>>(0);
  link.reliable->OnMessage(
      [arrived](std::span<const uint8_t>) { arrived->fetch_add(1, std::memory_order_relaxed); });
  const std::vector<uint8_t> chunk(256, 7);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(fromAnswerer->Send(chunk).ok());
  const auto deadline = std::chrono::steady_clock::now() + testtime::Scaled(20s);
  while (arrived->load(std::memory_order_relaxed) < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(arrived->load(std::memory_order_relaxed), 100);
  link.reliable.reset();

  auto view = link.answerer.ChannelNamed("state");
  grevel::task::Signal got;
  link.state->OnMessage([got](std::span<const uint8_t>) { got.Close(); });
  ASSERT_TRUE(view->Open() || link.answerer.Wait([&] { return view->Open(); }));
  ASSERT_TRUE(view->Send(std::vector<uint8_t>{4, 2}).ok());
  EXPECT_TRUE(got.WaitFor(testtime::Scaled(20s)));
}

// A step the stack cannot complete ends with an error rather than a wait without end; a link whose
// channel never opens is given up at its time-out (GameLinkTest.FailedAttemptsReportTheirStep).
TEST(LinkTest, ANegotiationStepThatCannotProceedFailsInsteadOfHanging) {
  WebRTCOptions o;
  o.LoopbackOnly = true;
  o.NegotiationTimeout = 300ms;
  auto api = NewWebRTC(o);
  auto p = api->NewPeer({});
  ASSERT_TRUE(p.ok());
  // An answer without an offer to answer.
  auto answer = (*p)->CreateAnswer();
  ASSERT_FALSE(answer.ok());
  // An answer that is not SDP is refused at once.
  EXPECT_FALSE((*p)->SetRemoteDescription("answer", "not a description").ok());
  (*p)->Close();
}

// Holds the WebRTC element's own thread until released, so that every negotiation step queued behind
// it stalls. The element is caught when the peer adds its first channel (a GLib emission hook); the
// element is then asked for an offer whose reply, which the element's thread delivers, waits for release.
struct stackStall {
  grevel::task::Signal entered;
  grevel::task::Signal release;
  GstElement* element = nullptr;  // a reference of ours
  guint signal = 0;
  gulong hook = 0;

  stackStall() {
    signal = g_signal_lookup("create-data-channel", g_type_from_name("GstWebRTCBin"));
    if (signal != 0) hook = g_signal_add_emission_hook(signal, 0, &stackStall::catchElement, this, nullptr);
  }
  ~stackStall() {
    release.Close();
    if (!element && hook != 0) g_signal_remove_emission_hook(signal, hook);
    if (element) gst_object_unref(element);
  }
  void Hold() {
    auto* gate = new std::pair<grevel::task::Signal, grevel::task::Signal>(entered, release);
    handOver(gate);
    GstPromise* p = gst_promise_new_with_change_func(
        [](GstPromise*, gpointer data) {
          takeOver(data);
          auto* g = static_cast<std::pair<grevel::task::Signal, grevel::task::Signal>*>(data);
          g->first.Close();
          g->second.Wait();
          handOver(data);
        },
        gate,
        [](gpointer data) {
          takeOver(data);
          delete static_cast<std::pair<grevel::task::Signal, grevel::task::Signal>*>(data);
        });
    g_signal_emit_by_name(element, "create-offer", nullptr, p);
    gst_promise_unref(p);
  }
  static gboolean catchElement(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    static_cast<stackStall*>(data)->element = GST_ELEMENT(g_value_dup_object(&params[0]));
    return FALSE;  // one emission only
  }
};

// A step the stack never completes is given up at the negotiation time-out, and the peer still closes.
TEST(LinkTest, AStalledNegotiationIsAbandonedAtItsTimeOut) {
  WebRTCOptions o;
  o.LoopbackOnly = true;
  o.NegotiationTimeout = 100ms;
  auto api = NewWebRTC(o);
  auto p = api->NewPeer({});  // the element's type exists from here on
  ASSERT_TRUE(p.ok()) << p.error().Message();
  stackStall stall;
  ASSERT_NE(stall.hook, 0u);
  ASSERT_TRUE((*p)->CreateDataChannel("reliable", ChannelOptions{}).ok());
  ASSERT_NE(stall.element, nullptr);
  stall.Hold();
  ASSERT_TRUE(stall.entered.WaitFor(20s));  // the stack's thread is held from here on
  auto offer = (*p)->CreateOffer();
  ASSERT_FALSE(offer.ok());
  EXPECT_EQ(offer.error().Message(), "create-offer: timed out");
  auto answer = (*p)->CreateAnswer();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Message(), "create-answer: timed out");
  stall.release.Close();
  (*p)->Close();
  EXPECT_EQ((*p)->ConnectionState(), PeerState::Closed);
}

TEST(LinkTest, TeardownEndsWithinItsTimeOutAndReportsClosed) {
  linkedPair link;
  ASSERT_TRUE(link.Link().ok());
  auto closed = std::make_shared<grevel::task::Signal>();
  grevel::task::Go([&link, closed] {
    link.offerer->Close();
    closed->Close();
  });
  ASSERT_TRUE(closed->WaitFor(20s));
  EXPECT_EQ(link.offerer->ConnectionState(), PeerState::Closed);
  EXPECT_FALSE(link.reliable->Send(std::vector<uint8_t>{1}).ok());
}

}  // namespace
}  // namespace corv::network
