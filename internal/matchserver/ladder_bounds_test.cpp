// What one connection, one address and one name may make the ladder's store do, with the hub spoken to
// directly by stand-in connections that say where they come from, and a store whose task the test holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/matchserver/store_cases_test.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using network::LobbyMsg;

std::string queueHello(const std::string& name, const std::string& key) {
  LobbyMsg m;
  m.Op = "queue";
  m.Version = 4;
  m.Name = name;
  m.Key = key;
  return network::EncodeLobbyMsg(m);
}

// A ladder in a temporary folder whose task can be held, and a hub on it that never pairs anyone.
struct heldLadder {
  tempLadder ladder{"bounds"};
  std::shared_ptr<Store> store = ladder.store;
  std::shared_ptr<Hub> hub;
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;

  explicit heldLadder(Config cfg = testConfig()) {
    if (!store) return;
    cfg.Ladder = store;
    cfg.MaxMatches = 0;
    cfg.QueueTick = std::chrono::hours(1);
    hub = std::make_shared<Hub>(cfg);
  }
  ~heldLadder() {
    Release();
    if (hub) hub->Stop();
    if (store) store->Close();  // its held task ends before mu and cv go
  }
  // The store's task waits until Release.
  void Hold() {
    {
      std::scoped_lock lock(mu);
      held = true;
    }
    store->Post([this](Store&) {
      std::unique_lock lock(mu);
      cv.wait(lock, [this] { return !held; });
    });
  }
  void Release() {
    {
      std::scoped_lock lock(mu);
      held = false;
    }
    cv.notify_all();
  }
  std::shared_ptr<standIn> Connect(const std::string& addr) {
    auto c = std::make_shared<standIn>(addr);
    EXPECT_TRUE(hub->Open(c));
    return c;
  }
};

TEST(LadderBoundsTest, StoreWorkIsBoundedPerConnectionAddressAndName) {
  heldLadder l;
  ASSERT_TRUE(l.hub);
  l.Hold();
  const std::string busy = "error: the ladder is busy; try again shortly";
  // One address: four hellos may wait on the store, the fifth and sixth are refused at once.
  std::vector<std::shared_ptr<standIn>> one;
  for (int i = 0; i < 6; ++i) {
    one.push_back(l.Connect("10.0.0.1"));
    l.hub->Message(one.back(), queueHello("P" + std::to_string(i), "key-p" + std::to_string(i)));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(one[i]->Last(), "") << i;
  EXPECT_EQ(one[4]->Last(), busy);
  EXPECT_EQ(one[5]->Last(), busy);
  // One connection: one hello waiting at a time.
  l.hub->Message(one[0], queueHello("P0", "key-p0"));
  EXPECT_EQ(one[0]->Last(), "error: this connection is in the ranked queue already");
  // One name, from another address: two may wait, look-alikes counting as the same name.
  const char* alike[] = {"Alice", "\u0410lice", "\uFF21lice"};
  std::vector<std::shared_ptr<standIn>> two;
  for (int i = 0; i < 3; ++i) {
    two.push_back(l.Connect("10.0.0.2"));
    l.hub->Message(two.back(), queueHello(alike[i], "key-alice-" + std::to_string(i)));
  }
  EXPECT_EQ(two[0]->Last(), "");
  EXPECT_EQ(two[1]->Last(), "");
  EXPECT_EQ(two[2]->Last(), busy);
  two.push_back(l.Connect("10.0.0.2"));
  l.hub->Message(two.back(), queueHello("Zed", "key-zed"));

  // A player who hangs up while waiting costs the store nothing.
  l.hub->Closed(one[1]);
  l.Release();
  for (auto* c : {one[0].get(), one[2].get(), one[3].get(), two[0].get(), two[1].get(), two[3].get()}) {
    EXPECT_TRUE(waitFor([&] { return c->Last() == "queued"; }, 10s)) << c->Last();
  }
  EXPECT_EQ(one[1]->Last(), "");
  EXPECT_EQ(l.store->Counts()->first, 6);
  // The waits are over: the first address may send again.
  auto later = l.Connect("10.0.0.1");
  l.hub->Message(later, queueHello("P9", "key-p9"));
  EXPECT_TRUE(waitFor([&] { return later->Last() == "queued"; }, 10s)) << later->Last();
}

TEST(LadderBoundsTest, NewPlayersAndLogLinesPerAddressAreBounded) {
  Config cfg = testConfig();
  cfg.NewPlayersPerAddress = 3;
  cfg.NewPlayerEvery = std::chrono::hours(1);
  cfg.LogLinesPerAddress = 5;
  cfg.LogLineEvery = std::chrono::hours(1);
  heldLadder l(cfg);
  ASSERT_TRUE(l.hub);
  testing::internal::CaptureStderr();
  auto ask = [&](const std::string& addr, const std::string& name, const std::string& key) {
    auto c = l.Connect(addr);
    l.hub->Message(c, queueHello(name, key));
    EXPECT_TRUE(waitFor([&] { return !c->Last().empty(); }, 10s));
    return c->Last();
  };
  const std::string refused = "error: too many new ladder players from your address; try again later";
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ask("10.0.0.3", "N" + std::to_string(i), "key-n" + std::to_string(i)),
              i < 3 ? "queued" : refused)
        << i;
  }
  EXPECT_EQ(ask("10.0.0.3", "N0", "key-n0"), "queued");  // a known player is always let in
  EXPECT_EQ(ask("10.0.0.4", "M0", "key-m0"), "queued");  // another address has its own allowance
  EXPECT_EQ(l.store->Counts()->first, 4);

  // Connections that each send one hello too many: each would log a line, but one address gets five.
  auto tooMany = [&](const std::string& addr) {
    auto c = l.Connect(addr);
    LobbyMsg old;
    old.Op = "host";
    old.Version = 3;
    for (int i = 0; i <= testConfig().HellosPerConnection; ++i)
      l.hub->Message(c, network::EncodeLobbyMsg(old));
    l.hub->Closed(c);
  };
  for (int i = 0; i < 20; ++i) tooMany("10.0.0.5");
  tooMany("10.0.0.6");
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("too many hellos"); at != std::string::npos;
       at = log.find("too many hellos", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6u) << log;  // five from the first address, one from the other
  // A full name and refused new players are the player's own business: not in the log.
  EXPECT_EQ(log.find("ladder:"), std::string::npos) << log;
}

}  // namespace
}  // namespace corv::matchserver
