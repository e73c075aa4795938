// The faulty link wrapper itself: once the game and the test let go of it, its peers, channels and the
// stack object are freed (the stack's own threads keep the wrapped channels' callbacks, which must not
// keep the wrapper alive).
#include "internal/matchserver/faulty_link_test.h"

#include <gtest/gtest.h>

#include "internal/network/answerer_test.h"

namespace corv::matchserver {
namespace {

TEST(FaultyLinkTest, PeersChannelsAndTheStackObjectAreFreedWhenLetGo) {
  auto stack = std::make_shared<faultyWebRTC>(network::LoopbackWebRTC());
  std::weak_ptr<faultyWebRTC> weakStack = stack;
  std::weak_ptr<network::Peer> weakPeer;
  std::weak_ptr<network::Channel> weakState, weakReliable;
  {
    auto p = stack->NewPeer({});
    ASSERT_TRUE(p.ok()) << p.error().Message();
    std::shared_ptr<network::Peer> pc = *p;
    auto state = pc->CreateDataChannel("state", network::ChannelOptions{false, 0});
    auto reliable = pc->CreateDataChannel("reliable", network::ChannelOptions{true, -1});
    ASSERT_TRUE(state.ok() && reliable.ok());
    // What the game client installs: callbacks that the wrapped channels keep.
    (*state)->OnMessage([](std::span<const uint8_t>) {});
    (*reliable)->OnMessage([](std::span<const uint8_t>) {});
    stack->SetViews(faultyWebRTC::Views::DropTwoOfThree);
    EXPECT_EQ(stack->Peers(), 1);
    weakPeer = pc;
    weakState = *state;
    weakReliable = *reliable;
    pc->Close();
  }
  stack.reset();
  EXPECT_TRUE(weakPeer.expired()) << "the peer outlives the game's last reference";
  EXPECT_TRUE(weakState.expired());
  EXPECT_TRUE(weakReliable.expired());
  EXPECT_TRUE(weakStack.expired()) << "the stack object outlives the test's last reference";
}

}  // namespace
}  // namespace corv::matchserver
