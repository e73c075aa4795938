/*
 * Drives the server on a manual clock, so that step times can be compared to the nanosecond.
 * Harness puts RunGameLoop on its own thread and records steps and payloads through the hooks; a
 * test sets up world, players and orders, starts the loop, moves the clock with Run and then reads
 * the records. The fake channels and peer stand in for the network and note what was sent and
 * whether the lock was free. The last tests cover nested reads, calls made while the lock is held,
 * and real concurrency.
 */
#include "internal/network/server.h"

#include <gtest/gtest.h>

#include "internal/network/fake_time_test.h"
#include "internal/network/viewcodec.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace corv::network {
namespace {

using namespace std::chrono_literals;
using command::CommandType;
using unit::UnitType;

// A server stepping on a test clock, its loop on a thread of the test.
struct Harness {
  // Declared before server, which keeps a reference to it, so the clock outlives the server on
  // destruction.
  TestTime time;
  std::shared_ptr<GameServer> server = NewGameServer(time);
  std::thread loop;
  std::mutex mu;  // guards what the hooks record
  std::vector<TimePoint> steps;
  std::vector<uint32_t> payloads;

  Harness() {
    server->World = world::NewSized(2000, 2000);
    // The hook runs with the server's lock held and then takes mu. Test code must therefore not
    // call into the server while holding mu, or the two threads could wait for each other.
    server->OnTick = [this] {
      std::scoped_lock lock(mu);
      steps.push_back(time.Now());
    };
    server->OnPayload = [this](const state::StatePayload& p) {
      std::scoped_lock lock(mu);
      payloads.push_back(p.TickNum);
    };
  }
  // Destroying a joinable std::thread terminates the program, so the loop is always joined here. A
  // test may already have called stop; the joinable check makes the second call harmless to the
  // thread.
  ~Harness() { stop(); }

  void start() {
    // The thread holds its own shared_ptr to the server. Settle comes before any Run, so the
    // schedule is anchored at the clock's start and the first step is due one period after it.
    loop = std::thread([s = server] { s->RunGameLoop(); });
    time.Settle();
  }
  void stop() {
    server->Stop();
    if (loop.joinable()) loop.join();
  }
  // Step times in nanoseconds after the start of the clock.
  std::vector<int64_t> stepTimes() {
    std::scoped_lock lock(mu);
    std::vector<int64_t> out;
    for (const TimePoint t : steps) out.push_back(std::chrono::nanoseconds(t - time.Start()).count());
    return out;
  }
  size_t stepCount() {
    std::scoped_lock lock(mu);
    return steps.size();
  }
};

// The n expected step times, evenly spaced: grid(40, 40, 3) gives 40, 80, 120.
std::vector<int64_t> grid(int64_t first, int64_t period, int n) {
  std::vector<int64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(first + period * i);
  return out;
}

TEST(GameServer, CadenceAtEveryPace) {
  struct Case {
    double pace;  // 0 leaves it unset
    int64_t period;
    int perSecond;
  };
  // Each period is 50,000,000 ns divided by the pace, truncated. Truncation matters at 0.75: 15
  // periods of 66,666,666 ns end at 999,999,990 ns, inside the second, while a period rounded up
  // to 66,666,667 would push the fifteenth step just past it.
  const std::vector<Case> cases = {
      {0, 50'000'000, 20},    {0.75, 66'666'666, 15}, {1, 50'000'000, 20},
      {1.25, 40'000'000, 25}, {1.5, 33'333'333, 30},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.pace != 0) h.server->SetPace(c.pace);
    h.start();
    h.time.Run(1s);
    EXPECT_EQ(h.stepTimes(), grid(c.period, c.period, c.perSecond)) << "pace " << c.pace;
    // Joining the loop first lets the world and the payload list be read below without a lock.
    h.stop();
    // Every step is 0.05 s of game time whatever the pace: one tick each.
    EXPECT_EQ(h.server->World->TickNum, static_cast<uint32_t>(c.perSecond)) << "pace " << c.pace;
    std::vector<uint32_t> want;
    for (int i = 1; i <= c.perSecond; ++i) want.push_back(static_cast<uint32_t>(i));
    EXPECT_EQ(h.payloads, want) << "one payload per step, after it";
  }
}

TEST(GameServer, PaceKeepsOnlyPositiveFiniteValues) {
  auto s = NewGameServer();
  EXPECT_EQ(s->Pace(), 1);
  // Zero and -1 fail the p > 0 test, NaN and infinity fail isfinite; the pace stays unset and
  // reads as 1.
  for (const double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    s->SetPace(bad);
    EXPECT_EQ(s->Pace(), 1) << bad;
  }
  s->SetPace(1.25);
  // A rejected value must leave the earlier 1.25 in place, not reset the pace to unset.
  s->SetPace(0);
  s->SetPace(-1);
  EXPECT_EQ(s->Pace(), 1.25);
  // The quotient 50,000,000 / 1e-300 is 5e307, far beyond int64_t, which is why interval() caps it
  // before the cast.
  s->SetPace(1e-300);  // absurdly slow: the period saturates instead of overflowing
  EXPECT_EQ(s->Pace(), 1e-300);
}

TEST(GameServer, APaceChangeTakesEffectFromTheNextDeadline) {
  Harness h;
  h.start();
  h.time.Run(100ms);
  // After the step at 100 ms the loop has already computed 150 ms with the old 50 ms period. Only
  // the deadline after that uses 40 ms, giving 190.
  h.server->SetPace(1.25);
  h.time.Run(90ms);
  EXPECT_EQ(h.stepTimes(), (std::vector<int64_t>{50'000'000, 100'000'000, 150'000'000, 190'000'000}))
      << "the deadline at 150 ms was set before the change";
}

TEST(GameServer, PauseRunsNothingAndResumesWithoutABurst) {
  Harness h;
  std::vector<double> seenAtHook;
  const uint64_t unit = h.server->World->SpawnUnit(UnitType::Spiderling, 0, 100, 100)->ID;
  const uint16_t ids[] = {static_cast<uint16_t>(unit)};
  // This replaces the harness's hook, so it has to record the step times itself. It may read the
  // world directly because the step holds the write lock; -1 marks a unit without a command.
  h.server->OnTick = [&] {
    std::scoped_lock lock(h.mu);
    h.steps.push_back(h.time.Now());
    const auto it = h.server->World->Commands.find(unit);
    seenAtHook.push_back(it == h.server->World->Commands.end() ? -1 : it->second.TargetX);
  };
  h.start();
  h.time.Run(100ms);
  ASSERT_EQ(h.stepCount(), 2u);

  h.server->SetPaused(true);
  EXPECT_TRUE(h.server->Paused());
  // Buffering does not depend on the loop running, so orders are accepted during a pause and stay
  // in the buffer.
  h.server->InProcessCommand(0, MsgMove, ids, 300, 100, 0);
  h.server->InProcessCommand(0, MsgMove, ids, 700, 100, 0);
  h.time.Run(6s);
  EXPECT_EQ(h.stepCount(), 2u) << "no step while paused";
  {
    std::scoped_lock lock(h.mu);
    EXPECT_EQ(h.payloads.size(), 2u) << "no payload while paused";
  }
  EXPECT_FALSE(h.server->World->Commands.contains(unit)) << "orders wait";

  // The clock stands at 6.1 s and the schedule has moved along with it, so the next deadline is
  // 6.15 s.
  h.server->SetPaused(false);
  h.time.Run(50ms);
  const std::vector<int64_t> times = h.stepTimes();
  ASSERT_EQ(times.size(), 3u) << "one step, not the 120 missed";
  EXPECT_EQ(times[2], 6'150'000'000);
  // Both orders were applied before the hook ran, in arrival order: the later one wins.
  EXPECT_EQ(seenAtHook.back(), 700);
}

TEST(GameServer, OverrunsAreCaughtUpUnlessMoreThanASecondLate) {
  struct Case {
    Duration stall;               // how long the first step takes
    std::vector<int64_t> wantMs;  // when each step of the first 2 s ran
  };
  auto ms = [](std::vector<int64_t> v) {
    for (auto& x : v) x *= 1'000'000;
    return v;
  };
  // The first step starts at 50 ms and ends at 350, so the step due at 100 is 250 ms late and is
  // kept, as are the others up to 350. From 400 on the loop is back on its schedule.
  std::vector<int64_t> caughtUp300 = {50};
  for (int i = 0; i < 6; ++i) caughtUp300.push_back(350);  // the steps due at 100 ... 350, back to back
  for (int64_t t = 400; t <= 2000; t += 50) caughtUp300.push_back(t);
  // The first step ends at 1100 ms, 1000 ms after the next deadline at 100. The limit is a strict
  // comparison, so all 21 steps due from 100 to 1100 run at 1100.
  std::vector<int64_t> caughtUpSecond = {50};
  for (int i = 0; i < 21; ++i) caughtUpSecond.push_back(1100);  // exactly 1 s late still counts
  for (int64_t t = 1150; t <= 2000; t += 50) caughtUpSecond.push_back(t);
  // One millisecond more makes the lag 1001 ms: the deadlines from 100 on are given up, one step
  // runs at 1101, and later ones follow at 1151, 1201 and so on.
  std::vector<int64_t> dropped = {50};
  for (int64_t t = 1101; t <= 2000; t += 50) dropped.push_back(t);  // the schedule restarts from then
  const std::vector<Case> cases = {
      {300ms, ms(caughtUp300)},
      {1050ms, ms(caughtUpSecond)},
      {1051ms, ms(dropped)},
  };
  for (const Case& c : cases) {
    Harness h;
    h.server->OnTick = [&] {
      std::scoped_lock lock(h.mu);
      h.steps.push_back(h.time.Now());
      // Moving the clock from inside the hook makes the step itself appear slow; the loop sees the
      // new time when it works out the next deadline. Only the first step stalls.
      if (h.steps.size() == 1) h.time.Advance(c.stall);
    };
    h.start();
    h.time.Run(2s);
    EXPECT_EQ(h.stepTimes(), c.wantMs) << std::chrono::nanoseconds(c.stall).count();
  }
}

TEST(GameServer, OrdersApplyInArrivalOrderBeforeTheHook) {
  Harness h;
  world::World& w = *h.server->World;
  const uint16_t a = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 0, 100, 100)->ID);
  const uint16_t b = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 1, 300, 100)->ID);
  std::vector<command::Command> queueAtHook;
  // Starts with a value other than the expected one, so the check passes only if the hook really
  // read b's command.
  CommandType bAtHook = CommandType::Stop;
  h.server->OnTick = [&] {
    queueAtHook = w.QueuedCommands(a);
    bAtHook = w.Commands.at(b).Type;
  };
  // The temporary list dies at the end of each statement, long before the step, so these calls
  // also depend on the IDs being copied.
  h.server->InProcessCommand(0, MsgMove, std::vector<uint16_t>{a}, 500, 100, 0);
  h.server->InProcessCommand(1, MsgHoldPosition, std::vector<uint16_t>{b}, 0, 0, 0);
  h.server->InProcessCommand(0, MsgPatrol | MsgQueuedFlag, std::vector<uint16_t>{a}, 600, 100, 0);
  h.server->InProcessCommand(0, MsgMove | MsgQueuedFlag, std::vector<uint16_t>{a}, 700, 100, 0);
  h.start();
  h.time.Run(50ms);
  // The unqueued move to 500 became the current command, which leaves the patrol and the move to
  // 700 in the queue, in the order they were sent.
  ASSERT_EQ(queueAtHook.size(), 2u);
  EXPECT_EQ(queueAtHook[0].Type, CommandType::Patrol);
  EXPECT_EQ(queueAtHook[1].TargetX, 700);
  EXPECT_EQ(bAtHook, CommandType::HoldPosition);
}

TEST(GameServer, InProcessCommandCopiesTheIDs) {
  Harness h;
  world::World& w = *h.server->World;
  const uint16_t a = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 0, 100, 100)->ID);
  const uint16_t b = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 0, 300, 100)->ID);
  std::vector<uint16_t> selection = {a};
  h.server->InProcessCommand(0, MsgHoldPosition, selection, 0, 0, 0);
  selection[0] = b;  // the caller reuses its list at once
  // The loop starts only now, so the list was changed after buffering and before the order was
  // applied. Had the server kept a view of the list, b would get the command.
  h.start();
  h.time.Run(50ms);
  h.stop();
  EXPECT_TRUE(w.Commands.contains(a));
  EXPECT_FALSE(w.Commands.contains(b));
}

// ---- remote players ----

// A data channel that records what it is sent and whether the server's lock was free then.
class FakeChannel : public DataChannel {
 public:
  FakeChannel(GameServer* server, bool open, int tag = 0, std::shared_ptr<std::vector<int>> log = nullptr)
      : server_(server), open_(open), tag_(tag), log_(std::move(log)) {}
  bool Open() const override { return open_; }
  uint64_t BufferedAmount() const override { return buffered_; }
  base::Result<void> Send(std::span<const uint8_t> data) override {
    // Another thread must be able to read the world while we send.
    auto reader = std::async(std::launch::async, [s = server_] { s->ReadWorld([](const world::World&) {}); });
    // If the step still held its write lock the reader could not finish, and the wait would end
    // after 2 s with false.
    const bool free = reader.wait_for(2s) == std::future_status::ready;
    std::scoped_lock lock(mu_);
    // The future of std::async blocks in its destructor until the task ends. Keeping it past this
    // call lets Send return even when the reader is stuck, so the test fails on sentFree instead
    // of hanging here.
    readers_.push_back(std::move(reader));
    sent_.emplace_back(data.begin(), data.end());
    if (log_) log_->push_back(tag_);
    sentFree_.push_back(free);
    // An error from every send checks that tick carries on with the remaining sends and later
    // steps.
    return base::Errorf("send refused");  // errors are ignored
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::scoped_lock lock(mu_);
    return sent_;
  }
  std::vector<bool> sentFree() {
    std::scoped_lock lock(mu_);
    return sentFree_;
  }
  uint64_t buffered_ = 0;

 private:
  // A plain pointer, because the server's players own the channels and a shared_ptr back would
  // form a cycle.
  GameServer* server_;
  bool open_;
  int tag_;
  std::shared_ptr<std::vector<int>> log_;  // tags of every send, in order; written by the loop only
  std::mutex mu_;
  std::vector<std::future<void>> readers_;
  std::vector<std::vector<uint8_t>> sent_;
  std::vector<bool> sentFree_;
};

class FakePeer : public PeerConnection {
 public:
  void Close() override { closed.store(true); }
  std::atomic<bool> closed{false};
};

TEST(GameServer, PingsGoOutAfterTheStepAndOnlyEveryFiveSeconds) {
  Harness h;
  auto open = std::make_shared<FakeChannel>(h.server.get(), true);
  auto closed = std::make_shared<FakeChannel>(h.server.get(), false);
  // The three players cover an open, a closed and an absent reliable channel; only the first may
  // receive a ping. None has a state channel, so no view packets mix in.
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, open, nullptr, nullptr, {}, nullptr}));
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{2, closed, nullptr, nullptr, {}, nullptr}));
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{3, nullptr, nullptr, nullptr, {}, nullptr}));
  h.start();
  h.time.Run(5s);
  EXPECT_TRUE(open->sent().empty()) << "not before more than 5 s";
  h.time.Run(50ms);
  ASSERT_EQ(open->sent().size(), 1u) << "the step at 5.05 s pings";
  // The clock reaches 10.1 s. The step at 10.05 is exactly 5 s after the last ping and sends
  // nothing, since the comparison is strict; the step at 10.1 does.
  h.time.Run(5050ms);
  ASSERT_EQ(open->sent().size(), 2u) << "the next step more than 5 s later, at 10.1 s";
  h.stop();
  const std::vector<uint8_t> ping = SerializeCommand(0, MsgPing, {}, 0, 0, 0).value();
  EXPECT_EQ(ping.size(), kEmptyCommandFrameSize);
  for (const auto& p : open->sent()) EXPECT_EQ(p, ping);
  for (const bool free : open->sentFree()) EXPECT_TRUE(free) << "sent under the server's lock";
  EXPECT_TRUE(closed->sent().empty());
}

TEST(GameServer, ViewsGoToOpenUncongestedStateChannelsInSlotOrderAfterTheStep) {
  Harness h;
  for (int p = 1; p <= 5; ++p) h.server->World->EnsurePlayer(p);
  auto log = std::make_shared<std::vector<int>>();
  std::map<int, std::shared_ptr<FakeChannel>> state;
  // Added out of order on purpose: the sends must follow the slot numbers, not the order of
  // joining.
  for (const int slot : {5, 3, 1, 2, 4}) {
    state[slot] = std::make_shared<FakeChannel>(h.server.get(), slot != 4, slot, log);
    h.server->AddPlayer(
        std::make_shared<PlayerConn>(PlayerConn{slot, nullptr, state[slot], nullptr, {}, nullptr}));
  }
  state[2]->buffered_ = 262'145;  // congested: skipped, not queued
  state[3]->buffered_ = 262'144;  // at the limit: still sent
  // Slot 6 has no state channel and was given no player in the world; tick passes over it before
  // building a view.
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{6, nullptr, nullptr, nullptr, {}, nullptr}));
  h.start();
  h.time.Run(100ms);
  h.stop();
  // Two steps run in 100 ms, each sending to slots 1, 3 and 5. The log needs no lock here because
  // h.stop() has joined the loop, its only writer.
  EXPECT_EQ(*log, (std::vector<int>{1, 3, 5, 1, 3, 5}));
  for (const int slot : {1, 3, 5}) {
    const auto sent = state[slot]->sent();
    ASSERT_EQ(sent.size(), 2u) << slot;
    for (size_t i = 0; i < sent.size(); ++i) {
      auto v = DecodeView(sent[i]);
      ASSERT_TRUE(v.ok()) << v.error().Message();
      EXPECT_EQ((*v)->PlayerID, slot);
      EXPECT_EQ((*v)->Tick, i + 1);
    }
    for (const bool free : state[slot]->sentFree()) EXPECT_TRUE(free) << "sent under the server's lock";
  }
  EXPECT_TRUE(state[2]->sent().empty());
  EXPECT_TRUE(state[4]->sent().empty());
}

TEST(GameServer, FramesFromAPlayerAreCheckedAndClampedBeforeUse) {
  Harness h;
  world::World& w = *h.server->World;
  const uint16_t a = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 1, 100, 100)->ID);
  const uint16_t other = static_cast<uint16_t>(w.SpawnUnit(UnitType::Spiderling, 2, 300, 100)->ID);
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, nullptr, {}, nullptr}));
  std::vector<uint16_t> ids = {a};
  auto bytes = [&](uint32_t seq, uint8_t type, std::vector<uint16_t> list, double x, double y) {
    return SerializeCommand(seq, type, list, x, y, 0).value();
  };
  // Refused frames do not use up their sequence number: the good frame below is also numbered 1
  // and is still admitted.
  EXPECT_FALSE(h.server->ReceiveFrame(1, bytes(1, MsgMove, ids, std::nan(""), 5)));
  std::vector<uint8_t> cut = bytes(1, MsgMove, ids, 5, 5);
  cut.pop_back();
  EXPECT_FALSE(h.server->ReceiveFrame(1, cut));
  EXPECT_FALSE(h.server->ReceiveFrame(7, bytes(1, MsgMove, ids, 5, 5))) << "no player in slot 7";
  // The gate that AddPlayer made carries the 2000 by 2000 world size, so -400 is clamped to 0 and
  // 1e9 to 2000 instead of the frame being refused.
  EXPECT_TRUE(h.server->ReceiveFrame(1, bytes(1, MsgMove, ids, -400, 1e9)));
  // ReceiveFrame reports only that the order was buffered. Ownership is judged when the step
  // applies it, which is why other ends up without a command.
  EXPECT_TRUE(h.server->ReceiveFrame(1, bytes(2, MsgStop, {other}, 0, 0)))
      << "well-formed, but not slot 1's unit";
  h.start();
  h.time.Run(50ms);
  h.stop();
  ASSERT_TRUE(w.Commands.contains(a));
  EXPECT_EQ(w.Commands.at(a).TargetX, 0);
  EXPECT_EQ(w.Commands.at(a).TargetY, 2000);
  EXPECT_FALSE(w.Commands.contains(other));
}

TEST(GameServer, StopEndsAPausedLoopAtOnceAndClosesPeers) {
  Harness h;
  auto peer = std::make_shared<FakePeer>();
  h.server->AddPlayer(std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, peer, {}, nullptr}));
  EXPECT_TRUE(h.server->Connected(1));
  EXPECT_FALSE(h.server->Connected(2));
  EXPECT_FALSE(h.server->Linked(1));
  // Four deadlines pass in the 200 ms below, yet no step runs because the pause is set before the
  // loop starts.
  h.server->SetPaused(true);
  h.start();
  h.time.Run(200ms);
  h.server->Stop();
  // Joined by hand, so the harness's own stop later finds nothing to join.
  h.loop.join();  // returns without the clock moving
  EXPECT_TRUE(peer->closed.load());
  EXPECT_EQ(h.stepCount(), 0u);
}

TEST(GameServer, StartMarksPlayersSeenAndRunsTheLoopOnATask) {
  // The loop ends on the task pool after Stop; the clock it reads lives as long as the process.
  static TestTime time;
  auto s = NewGameServer(time);
  s->World = world::NewSized(2000, 2000);
  auto conn = std::make_shared<PlayerConn>(PlayerConn{1, nullptr, nullptr, nullptr, {}, nullptr});
  s->AddPlayer(conn);
  // The clock moves between joining and starting, and AddPlayer leaves LastSeen at its default, so
  // a match with the present time can only come from Start.
  time.Advance(3s);
  std::atomic<int> steps{0};
  s->OnPayload = [&](const state::StatePayload&) { steps.fetch_add(1); };
  s->Start();
  time.Settle();
  // Start wrote LastSeen under the write lock, so it is read under the read lock.
  s->ReadWorld([&](const world::World&) { EXPECT_EQ(conn->LastSeen, time.Now()); });
  // The schedule begins when the loop starts, at 3 s or later on this clock, so 100 ms bring two
  // steps and no catching up for the time before.
  time.Run(100ms);
  s->Stop();
  EXPECT_EQ(steps.load(), 2);
}

TEST(GameServer, ReadWorldNestsAndAWriteFromInsideAReadIsCaught) {
  auto s = NewGameServer();
  int depth = 0;
  s->ReadWorld([&](const world::World&) {
    // The inner call finds this server in the thread's list and runs without locking again;
    // Connected takes the same path.
    s->ReadWorld([&](const world::World&) { depth = 2; });
    EXPECT_TRUE(s->Connected(0) == false);
  });
  EXPECT_EQ(depth, 2);
  const std::vector<uint16_t> ids = {1};
#ifndef NDEBUG
  // The threadsafe style runs the statement in a freshly executed copy of the test program, which
  // suits code that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(s->ReadWorld([&](const world::World&) { s->InProcessCommand(0, MsgStop, ids, 0, 0, 0); }),
               "GameServer::InProcessCommand called by a thread that holds the server's lock");
#else
  // Without the debug check the call is refused and logged instead of hanging.
  s->ReadWorld([&](const world::World&) { s->InProcessCommand(0, MsgStop, ids, 0, 0, 0); });
  // The refused call returned before touching the lock or the list of held servers, so an ordinary
  // call from the same thread must still go through.
  s->InProcessCommand(0, MsgMove, ids, 0, 0, 0);  // and the lock is still usable afterwards
#endif
}

TEST(GameServer, AStepHookCannotIssueOrdersThroughTheLock) {
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The harness is built inside the statement, so the loop thread exists in the child process. The
  // abort happens on that thread and ends the whole child.
  EXPECT_DEATH(
      {
        Harness h;
        const std::vector<uint16_t> ids = {1};
        h.server->OnTick = [&] { h.server->InProcessCommand(0, MsgStop, ids, 0, 0, 0); };
        h.start();
        h.time.Run(50ms);
      },
      "GameServer::InProcessCommand called by a thread that holds");
#else
  Harness h;
  const std::vector<uint16_t> ids = {1};
  // tick registers the lock before it calls the hook, so the order is refused and the step
  // continues to the recording below.
  h.server->OnTick = [&] {
    h.server->InProcessCommand(0, MsgStop, ids, 0, 0, 0);
    std::scoped_lock lock(h.mu);
    h.steps.push_back(h.time.Now());
  };
  h.start();
  h.time.Run(100ms);
  EXPECT_EQ(h.stepCount(), 2u) << "the loop goes on";
#endif
}

// Orders from several input tasks while frame handlers read the world and the loop steps it (run
// under the thread sanitizer). The loop steps on the test clock: the test lets 400 ms pass while
// the tasks work, so every run makes the same steps however slow the machine.
TEST(GameServer, ConcurrentOrdersAndReadsWhileRunning) {
  TestTime time;
  auto s = NewGameServer(time);
  s->World = world::NewSized(2000, 2000);
  std::vector<uint16_t> ids;
  for (int i = 0; i < 40; ++i)
    ids.push_back(
        static_cast<uint16_t>(s->World->SpawnUnit(UnitType::Spiderling, i % 2, 100 + 20 * i, 100)->ID));
  // Atomic because OnPayload runs after the lock is released, while the test thread reads the
  // count on its own.
  std::atomic<int> payloads{0};
  s->OnPayload = [&](const state::StatePayload&) { payloads.fetch_add(1); };
  s->SetPace(1.5);
  std::thread loop([s] { s->RunGameLoop(); });
  time.Settle();
  std::atomic<bool> done{false};
  std::atomic<int> ordering{0};  // order tasks that have sent their first order
  std::atomic<int> reading{0};   // read tasks that have read the world once
  std::vector<std::thread> workers;
  for (int k = 0; k < 4; ++k) {
    workers.emplace_back([&, k] {
      int n = 0;
      while (!done.load()) {
        // Since 7 and 40 share no factor, each task works through all 40 units. Its first order
        // goes to unit k, whose owner is k % 2, the same player the order names, so valid orders
        // are certain to occur.
        const uint16_t one = ids[(n++ * 7 + k) % ids.size()];
        s->InProcessCommand(k % 2, MsgMove, std::span<const uint16_t>(&one, 1), 100.0 + n % 1000, 500, 0);
        if (n == 1) ordering.fetch_add(1);
        std::this_thread::yield();
      }
    });
    workers.emplace_back([&] {
      double sum = 0;
      int reads = 0;
      while (!done.load()) {
        s->ReadWorld([&](const world::World& w) {
          for (const auto& [id, u] : w.Units) sum += u.X;
        });
        if (++reads == 1) reading.fetch_add(1);
        std::this_thread::yield();
      }
      EXPECT_GT(sum, 0);
    });
  }
  // The steps begin once every task is under way, and go on while they keep ordering and reading.
  while (ordering.load() < 4 || reading.load() < 4) std::this_thread::yield();
  // The 400 ms pass in slices of 20 while the tasks work. At pace 1.5 the period is 33,333,333 ns,
  // so twelve steps fall due, well above the minimum checked below.
  for (int i = 0; i < 20; ++i) time.Run(20ms);
  done.store(true);
  // The workers are joined before the loop is stopped, so ordering and reading overlap the steps
  // to the end.
  for (auto& t : workers) t.join();
  s->Stop();
  loop.join();
  EXPECT_GT(payloads.load(), 3);
  size_t ordered = 0;
  // Stopping leaves the world in place, so it can still be read through the server.
  s->ReadWorld([&](const world::World& w) { ordered = w.Commands.size(); });
  EXPECT_GT(ordered, 0u);
}

}  // namespace
}  // namespace corv::network
