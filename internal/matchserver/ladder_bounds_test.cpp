// What one connection, one address and one name may make the ladder's store do, with the hub spoken to
// directly by stand-in connections that say where they come from, and a store whose task the test holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/names.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/matchserver/store_cases_test.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using network::LobbyMsg;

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
    cfg.QueuedPerAddress = 100;  // the store's work is bounded here, not the queue's places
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
  EXPECT_EQ(occurrences(log, "too many hellos"), 6u)
      << log;  // five from the first address, one from the other
  // A full name and refused new players are the player's own business: not in the log.
  EXPECT_EQ(log.find("ladder:"), std::string::npos) << log;
}

TEST(LadderBoundsTest, AnIPv6NetworkCountsAsOneAddress) {
  // One subscriber holds a whole /64: its 2^64 addresses share one allowance of each kind.
  Config cfg = testConfig();
  cfg.NewPlayersPerAddress = 3;
  cfg.NewPlayerEvery = std::chrono::hours(1);
  cfg.LogLinesPerAddress = 5;
  cfg.LogLineEvery = std::chrono::hours(1);
  heldLadder l(cfg);
  ASSERT_TRUE(l.hub);
  const std::string busy = "error: the ladder is busy; try again shortly";
  // Ladder waits: six addresses of one /64, four of whose hellos may wait on the store.
  l.Hold();
  std::vector<std::shared_ptr<standIn>> waiting;
  for (int i = 1; i <= 6; ++i) {
    waiting.push_back(l.Connect(fmt::format("2001:db8:4:1::{}", i)));
    l.hub->Message(waiting.back(), queueHello("Q" + std::to_string(i), "key-q" + std::to_string(i)));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(waiting[i]->Last(), "") << i;
  EXPECT_EQ(waiting[4]->Last(), busy);
  EXPECT_EQ(waiting[5]->Last(), busy);
  l.Release();
  // New players: three for the network, whichever of its addresses asks.
  const std::string refused = "error: too many new ladder players from your address; try again later";
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(waitFor([&] { return !waiting[i]->Last().empty(); }, 10s)) << i;
    EXPECT_EQ(waiting[i]->Last(), i < 3 ? "queued" : refused) << i;
  }
  auto more = l.Connect("2001:db8:4:1:ffff:ffff:ffff:fffe");
  l.hub->Message(more, queueHello("Q9", "key-q9"));
  EXPECT_TRUE(waitFor([&] { return !more->Last().empty(); }, 10s));
  EXPECT_EQ(more->Last(), refused);
  EXPECT_EQ(l.store->Counts()->first, 3);

  // Log lines: a hello too many from each of twenty addresses of another /64 writes five lines.
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 20; ++i) {
    auto c = l.Connect(fmt::format("2001:db8:4:2::{}", i));
    LobbyMsg old;
    old.Op = "host";
    old.Version = 3;
    for (int k = 0; k <= cfg.HellosPerConnection; ++k) l.hub->Message(c, network::EncodeLobbyMsg(old));
    l.hub->Closed(c);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(log, "too many hellos"), 5u) << log;
}

TEST(LadderBoundsTest, HellosOthersKeepWaitingUnderANameDoNotKeepItsPlayerOut) {
  heldLadder l;
  ASSERT_TRUE(l.hub);
  l.Hold();
  const std::string busy = "error: the ladder is busy; try again shortly";
  // Two addresses each keep two hellos under the name (or a look-alike) waiting on the store.
  std::vector<std::shared_ptr<standIn>> squatters;
  for (const char* addr : {"10.0.1.1", "10.0.1.2"}) {
    for (int k = 0; k < 2; ++k) {
      squatters.push_back(l.Connect(addr));
      l.hub->Message(squatters.back(),
                     queueHello(k ? "\u0410lice" : "Alice", fmt::format("key-squat-{}-{}", addr, k)));
      EXPECT_EQ(squatters.back()->Last(), "") << addr << " " << k;
    }
  }
  // A third from one of them is one too many for that address and name.
  auto third = l.Connect("10.0.1.1");
  l.hub->Message(third, queueHello("Alice", "key-squat-third"));
  EXPECT_EQ(third->Last(), busy);
  // The player's own hello waits its turn instead of being told the ladder is busy.
  auto alice = l.Connect("10.0.1.9");
  l.hub->Message(alice, queueHello("Alice", "key-alice"));
  EXPECT_EQ(alice->Last(), "");
  l.Release();
  EXPECT_TRUE(waitFor([&] { return alice->Last() == "queued"; }, 10s)) << alice->Last();
}

// A name that shows fewer than two characters is refused when it is new, in the ranked queue and in a
// room, with words the game shows as they come; one the ladder stored before that rule still queues.
TEST(LadderBoundsTest, ANameThatShowsNothingIsRefusedUnlessTheLadderHoldsItAlready) {
  heldLadder l;
  ASSERT_TRUE(l.hub);
  {
    auto raw = OpenSQLite(l.ladder.path);
    ASSERT_TRUE(raw.ok()) << raw.error().Message();
    std::string values;
    for (const auto& [name, key, tag] : {std::tuple{"\u3164\u3164", "key-old-blank", "0001"},
                                         std::tuple{"\u3164A", "key-old-one", "0002"}}) {
      auto fold = FoldName(name);
      ASSERT_TRUE(fold.ok());
      values += fmt::format("{}('{}', '{}', '{}', '{}')", values.empty() ? "" : ", ", KeyHash(key), name, tag,
                            *fold);
    }
    auto made = (*raw)->Exec("INSERT INTO players (key_hash, name, tag, fold) VALUES " + values);
    ASSERT_TRUE(made.ok()) << made.error().Message();
  }
  const std::string refused = "error: names need at least two visible characters";
  struct row {
    const char* op;
    const char* name;
    const char* key;
    std::string want;  // the answer's op and text
  };
  const row rows[] = {
      {"queue", "\u3164\u3164", "key-old-blank", "queued"},  // stored before: plays on
      {"queue", "\u3164A", "key-old-one", "queued"},
      {"queue", "\u3164\u3164", "key-new-blank", refused},  // a newcomer
      {"queue", "\u3164 \u3164", "key-new-blank", refused},
      {"queue", "\uFFA0\uFFA0", "key-new-blank", refused},
      {"queue", "\u3164A", "key-new-one", refused},
      {"queue", "\uFFA0\uFFA0", "key-old-blank", refused},   // a rename
      {"queue", "\u3164\u3164", "key-old-blank", "queued"},  // the stored name still
      {"queue", "Al", "key-old-one", "queued"},              // a rename that shows
      {"queue", "Bo", "key-new-bo", "queued"},
      {"host", "\u3164\u3164", "key-old-blank", refused},  // a room's name is new each time
      {"host", "\u3164A", "key-old-one", refused},
      {"host", "Jo", "key-jo", "lobby"},
  };
  int n = 0;
  for (const row& r : rows) {
    auto c = l.Connect(fmt::format("10.0.2.{}", ++n));
    LobbyMsg m = hello(r.op, "", "", 0);
    m.Name = r.name;
    m.Key = r.key;
    l.hub->Message(c, network::EncodeLobbyMsg(m));
    EXPECT_TRUE(waitFor([&] { return !c->Last().empty(); }, 10s)) << r.op << " " << r.name;
    EXPECT_EQ(c->Last(), r.want) << r.op << " " << r.name << " " << r.key;
  }
  EXPECT_EQ(l.store->Counts()->first, 3);
}

}  // namespace
}  // namespace corv::matchserver
