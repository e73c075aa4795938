#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/event/default.h"
#include "grevel/event/enter_loop.h"
#include "grevel/task/ticker.h"

namespace grevel::event {
namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 20s;  // how long a test waits before calling something stuck

struct Entity : Caller {
  CallerID id = 0;
  CallerID CID() const override { return id; }
};

// A bus over its own caller map, and helpers that wait where the tests need order.
struct Fixture {
  CallerMap callers;
  Bus bus{&callers};
  std::mutex mu;
  std::vector<std::string> ran;

  CallerID Register() {
    auto* e = new Entity();  // the map does not own callers; the test keeps them
    entities.emplace_back(e);
    return e->id = callers.Register(e);
  }

  // Binds a handler that records `name` and answers `response`; waits until it is in.
  Binding Bind(UnsafeEventID ev, CallerID caller, std::string name, Response response = ResponseKeep) {
    Binding b = bus.UnsafeBind(ev, caller, [this, name, response](CallerID, Handler&, const std::any&) {
      std::scoped_lock lock(mu);
      ran.push_back(name);
      return response;
    });
    EXPECT_TRUE(b.Bound.WaitFor(kLong));
    return b;
  }

  // Triggers (for a caller when given) and returns the sorted names of the handlers that ran.
  std::vector<std::string> Run(UnsafeEventID ev, std::optional<CallerID> caller = std::nullopt) {
    {
      std::scoped_lock lock(mu);
      ran.clear();
    }
    task::Signal done =
        caller ? bus.TriggerForCaller(*caller, ev, std::any(0)) : bus.Trigger(ev, std::any(0));
    EXPECT_TRUE(done.WaitFor(kLong));
    std::scoped_lock lock(mu);
    std::vector<std::string> out = ran;
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::unique_ptr<Entity>> entities;
};

using Names = std::vector<std::string>;

struct BusCase {
  const char* name;
  std::function<void(Fixture&)> run;
};

const BusCase kBusCases[] = {
    {"CallerZeroRunsEveryBindingOfCallersInTheMap",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       CallerID a = f.Register(), b = f.Register();
       f.Bind(ev, 0, "global");
       f.Bind(ev, a, "a");
       f.Bind(ev, b, "b");
       f.Bind(ev, 99, "unregistered");
       EXPECT_EQ(f.Run(ev, CallerID{0}), (Names{"a", "b", "global"}));
       EXPECT_EQ(f.Run(ev), (Names{"a", "b", "global"}));
       EXPECT_EQ(f.Run(ev, a), (Names{"a"}));
       EXPECT_EQ(f.Run(ev, 42), Names{});
       EXPECT_EQ(f.Run(RegisterEvent<int>().UnsafeEventID), Names{});  // nobody bound
     }},
    {"ClearedCallerFallsSilentUntilItsIDIsIssuedAgain",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       for (int i = 0; i < 7; ++i) f.Register();
       f.Bind(ev, 7, "seven");
       EXPECT_EQ(f.Run(ev), (Names{"seven"}));
       f.callers.Clear();
       EXPECT_EQ(f.Run(ev), Names{});
       for (int i = 0; i < 6; ++i) f.Register();
       EXPECT_EQ(f.Run(ev), Names{});
       EXPECT_EQ(f.Register(), 7);  // a new entity gets the old ID, and the old binding
       EXPECT_EQ(f.Run(ev), (Names{"seven"}));
     }},
    {"WaitingForBoundGuaranteesTheHandlerRuns",
     [](Fixture& f) {
       for (int i = 0; i < 50; ++i) {
         auto ev = RegisterEvent<int>().UnsafeEventID;
         f.Bind(ev, 0, "h");
         ASSERT_EQ(f.Run(ev), (Names{"h"})) << "round " << i;
       }
     }},
    {"BindAskedBeforeAResetNeverSurvivesIt",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       auto other = RegisterEvent<int>().UnsafeEventID;
       // A running delivery holds the read lock, so the install and the reset both queue.
       task::Signal inHandler, release;
       f.bus
           .UnsafeBind(other, 0,
                       [&](CallerID, Handler&, const std::any&) {
                         inHandler.Close();
                         release.Wait();
                         return ResponseKeep;
                       })
           .Bound.Wait();
       task::Signal delivered = f.bus.Trigger(other, std::any(0));
       ASSERT_TRUE(inHandler.WaitFor(kLong));
       Binding late = f.bus.UnsafeBind(ev, 0, [&](CallerID, Handler&, const std::any&) {
         ADD_FAILURE() << "a binding from before the reset ran";
         return ResponseKeep;
       });
       f.bus.PersistentBind(ev, 0, [&](CallerID, Handler&, const std::any&) {
         std::scoped_lock lock(f.mu);
         f.ran.push_back("persistent");
         return ResponseKeep;
       });
       std::thread resetter([&] { f.bus.Reset(); });
       // Both installs and the reset queue behind the delivery before it ends.
       auto until = std::chrono::steady_clock::now() + kLong;
       while (f.bus.WritersWaiting() < 3 && std::chrono::steady_clock::now() < until)
         std::this_thread::sleep_for(100us);
       EXPECT_EQ(f.bus.WritersWaiting(), 3);
       release.Close();
       resetter.join();
       EXPECT_TRUE(late.Bound.WaitFor(kLong));
       EXPECT_TRUE(delivered.WaitFor(kLong));
       EXPECT_EQ(f.Run(ev), (Names{"persistent"}));
       EXPECT_EQ(f.Run(other), Names{});
       // Persistent bindings come back after every reset until cleared.
       f.bus.Reset();
       EXPECT_EQ(f.Run(ev), (Names{"persistent"}));
       f.bus.ClearPersistentBindings();
       f.bus.Reset();
       EXPECT_EQ(f.Run(ev), Names{});
     }},
    {"UnbindOfAStaleBindingRemovesNothing",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       Binding old = f.Bind(ev, 0, "old");
       f.bus.Reset();
       Binding fresh = f.Bind(ev, 0, "fresh");
       // Even one that names the current binding's list and ID is stale by its count.
       Binding forged = fresh;
       forged.busResetCount = old.busResetCount;
       EXPECT_TRUE(f.bus.Unbind(old).WaitFor(kLong));
       EXPECT_TRUE(f.bus.Unbind(forged).WaitFor(kLong));
       EXPECT_EQ(f.Run(ev), (Names{"fresh"}));
       EXPECT_TRUE(f.bus.Unbind(fresh).WaitFor(kLong));
       EXPECT_EQ(f.Run(ev), Names{});
       EXPECT_TRUE(f.bus.Unbind(fresh).WaitFor(kLong));  // twice is harmless
     }},
    {"ResponsesUnbindTheBindingTheCallerOrNothing",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       auto ev2 = RegisterEvent<int>().UnsafeEventID;
       CallerID c = f.Register(), d = f.Register();
       f.Bind(ev, 0, "once", ResponseUnbindBinding);
       f.Bind(ev, 0, "odd", static_cast<Response>(7));
       f.Bind(ev, c, "c-unbinds-caller", ResponseUnbindCaller);
       f.Bind(ev2, c, "c-elsewhere");
       f.Bind(ev, d, "d");
       EXPECT_EQ(f.Run(ev), (Names{"c-unbinds-caller", "d", "odd", "once"}));
       EXPECT_EQ(f.Run(ev), (Names{"d", "odd"}));
       EXPECT_EQ(f.Run(ev2), Names{});
     }},
    {"HandlersOfOneCallerRunInParallel",
     [](Fixture& f) {
       auto ev = RegisterEvent<int>().UnsafeEventID;
       // Each handler waits for all the others to start: only parallel runs finish.
       constexpr int kHandlers = 6;
       std::atomic<int> started{0};
       std::atomic<int> met{0};
       for (int i = 0; i < kHandlers; ++i) {
         f.bus
             .UnsafeBind(ev, 0,
                         [&](CallerID, Handler&, const std::any&) {
                           started.fetch_add(1);
                           auto until = std::chrono::steady_clock::now() + kLong;
                           while (started.load() < kHandlers && std::chrono::steady_clock::now() < until)
                             std::this_thread::yield();
                           if (started.load() == kHandlers) met.fetch_add(1);
                           return ResponseKeep;
                         })
             .Bound.Wait();
       }
       EXPECT_TRUE(f.bus.Trigger(ev, std::any(0)).WaitFor(kLong));
       EXPECT_EQ(met.load(), kHandlers);
     }},
    {"TypedHandlersShareAPointerPayloadAndSkipOtherTypes",
     [](Fixture& f) {
       struct Click {
         int x;
       };
       auto ev = RegisterEvent<Click*>();
       std::mutex mu;
       std::vector<Click*> seen;
       for (int i = 0; i < 3; ++i) {
         GlobalBind<Click*>(f.bus, ev, [&](Click* c) {
           std::scoped_lock lock(mu);
           seen.push_back(c);
           return ResponseKeep;
         }).Bound.Wait();
       }
       Click click{5};
       EXPECT_TRUE(TriggerOn(f.bus, ev, &click).WaitFor(kLong));
       ASSERT_EQ(seen.size(), 3u);
       for (Click* c : seen) EXPECT_EQ(c, &click);
       // A payload of the wrong type reaches no typed handler.
       EXPECT_TRUE(f.bus.Trigger(ev.UnsafeEventID, std::any(std::string("x"))).WaitFor(kLong));
       EXPECT_EQ(seen.size(), 3u);
       CallerID c = f.Register();
       EXPECT_TRUE(TriggerForCallerOn(f.bus, c, ev, &click).WaitFor(kLong));
       EXPECT_EQ(seen.size(), 3u);  // the typed handlers are global
     }},
};

class BusCaseTest : public testing::TestWithParam<BusCase> {};

TEST_P(BusCaseTest, Holds) {
  Fixture f;
  GetParam().run(f);
}

INSTANTIATE_TEST_SUITE_P(Bus, BusCaseTest, testing::ValuesIn(kBusCases),
                         [](const testing::TestParamInfo<BusCase>& info) {
                           return std::string(info.param.name);
                         });

// Handlers may bind, unbind, trigger and answer with responses while other tasks reset
// the bus and clear the caller map: nothing waits for ever and the bus winds down.
TEST(BusTest, AllowedHandlerPatternsNeverDeadlock) {
  CallerMap callers;
  auto bus = std::make_unique<Bus>(&callers);
  auto ev = RegisterEvent<int>().UnsafeEventID;
  auto side = RegisterEvent<int>().UnsafeEventID;
  std::atomic<bool> stop{false};
  Entity e;
  auto install = [&] {
    e.id = callers.Register(&e);
    bus->PersistentBind(ev, 0, [&](CallerID, Handler& h, const std::any&) {
      h.UnsafeBind(side, 0, [](CallerID, Handler&, const std::any&) { return ResponseUnbindBinding; });
      h.Trigger(side, std::any(1));
      h.UnbindAllFrom(3);
      return ResponseKeep;
    });
    bus->UnsafeBind(ev, e.id, [](CallerID, Handler&, const std::any&) { return ResponseUnbindCaller; });
    bus->UnsafeBind(ev, 0, [](CallerID, Handler& h, const std::any&) {
      h.TriggerForCaller(1, 99, std::any(0));
      return ResponseUnbindBinding;
    });
  };
  install();
  std::thread resetter([&] {
    while (!stop) {
      bus->Reset();
      callers.Clear();
      e.id = callers.Register(&e);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> triggers;
  std::atomic<int> completed{0};
  for (int t = 0; t < 4; ++t) {
    triggers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (bus->Trigger(ev, std::any(i)).WaitFor(kLong)) completed.fetch_add(1);
        bus->UnsafeBind(ev, 3, [](CallerID, Handler&, const std::any&) { return ResponseKeep; });
      }
    });
  }
  for (auto& t : triggers) t.join();
  stop = true;
  resetter.join();
  EXPECT_EQ(completed.load(), 400);
  bus.reset();  // waits for every task the bus started
}

TEST(BusTest, SharedBusUsesTheSharedCallerMap) {
  EXPECT_EQ(SharedBus().GetCallerMap(), &SharedCallerMap());
  EXPECT_EQ(Enter.UnsafeEventID, 1);
  auto a = RegisterEvent<int>(), b = RegisterEvent<int>();
  EXPECT_GT(a.UnsafeEventID, 1);
  EXPECT_NE(a.UnsafeEventID, b.UnsafeEventID);
}

// Waits until the loop sits in the ticker, waiting for the next tick.
void AwaitParked(const task::ManualTime& t) {
  auto until = std::chrono::steady_clock::now() + kLong;
  while (t.Sleepers() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
  ASSERT_GT(t.Sleepers(), 0);
}

TEST(EnterLoopTest, FramesCountFromZeroAndTickPercentShowsLateFrames) {
  Fixture f;
  task::ManualTime time;
  const auto p = 10ms;
  std::mutex mu;
  std::vector<EnterPayload> frames;
  task::Signal frameSeen[4];
  task::Signal releaseFrame1;
  GlobalBind<EnterPayload>(f.bus, Enter, [&](EnterPayload e) {
    {
      std::scoped_lock lock(mu);
      frames.push_back(e);
    }
    if (e.FramesElapsed < 4) frameSeen[e.FramesElapsed].Close();
    if (e.FramesElapsed == 1) releaseFrame1.Wait();
    return ResponseKeep;
  }).Bound.Wait();
  StopFunc stop = EnterLoop(f.bus, p, time);

  AwaitParked(time);
  time.Advance(p);  // frame 0, on time
  ASSERT_TRUE(frameSeen[0].WaitFor(kLong));
  AwaitParked(time);
  time.Advance(p);  // frame 1, held up for 2.5 periods: the ticks at 3p and 4p fall due
  ASSERT_TRUE(frameSeen[1].WaitFor(kLong));
  time.Advance(p * 5 / 2);
  releaseFrame1.Close();
  ASSERT_TRUE(frameSeen[2].WaitFor(kLong));  // frame 2 is the tick at 3p; 4p was dropped
  AwaitParked(time);
  time.Advance(p / 2);  // 5p: frame 3 follows the dropped tick
  ASSERT_TRUE(frameSeen[3].WaitFor(kLong));
  stop();

  std::scoped_lock lock(mu);
  ASSERT_EQ(frames.size(), 4u);
  struct Want {
    int64_t frames;
    std::chrono::nanoseconds since;
    double percent;
  };
  const Want want[] = {{0, p, 1.0}, {1, p, 1.0}, {2, p, 1.0}, {3, 2 * p, 2.0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].FramesElapsed, want[i].frames) << "frame " << i;
    EXPECT_EQ(frames[i].SinceLastFrame, want[i].since) << "frame " << i;
    EXPECT_DOUBLE_EQ(frames[i].TickPercent, want[i].percent) << "frame " << i;
  }
}

TEST(EnterLoopTest, StopWaitsForTheRunningFrameAndNoFrameFollows) {
  Fixture f;
  task::ManualTime time;
  std::atomic<int> count{0};
  std::atomic<bool> stopped{false};         // stop has returned
  std::atomic<bool> stoppedInFrame{false};  // ...before the frame's handler ended
  task::Signal inFrame, release;
  GlobalBind<EnterPayload>(f.bus, Enter, [&](EnterPayload) {
    count.fetch_add(1);
    inFrame.Close();
    release.Wait();
    if (stopped.load()) stoppedInFrame = true;
    return ResponseKeep;
  }).Bound.Wait();
  StopFunc stop = EnterLoop(f.bus, 10ms, time);
  AwaitParked(time);
  time.Advance(10ms);
  ASSERT_TRUE(inFrame.WaitFor(kLong));
  task::Signal stopAsked;
  std::thread stopper([&] {
    stopAsked.Close();
    stop();
    stopped = true;
  });
  ASSERT_TRUE(stopAsked.WaitFor(kLong));
  // No tick falls due while the frame runs: the stopper may not have asked yet when the frame ends, and
  // a tick due then is rightly a frame of its own. That a stop beats a tick already due is the ticker's
  // (TickerTest.ResetStopAndZeroPeriod).
  release.Close();
  stopper.join();
  EXPECT_FALSE(stoppedInFrame.load());
  // Once stop has returned the loop is gone, not parked for the next tick.
  EXPECT_EQ(time.Sleepers(), 0);
  time.Advance(1s);  // plenty of ticks fall due
  EXPECT_EQ(count.load(), 1);
}

TEST(EnterLoopTest, ZeroRateNeverTicksAndPeriodsAreWholeNanoseconds) {
  EXPECT_EQ(PeriodOf(60), std::chrono::nanoseconds(16'666'666));
  EXPECT_EQ(PeriodOf(0), std::chrono::nanoseconds(9'223'372'036'854'775'807));
  Fixture f;
  std::atomic<int> count{0};
  GlobalBind<EnterPayload>(f.bus, Enter, [&](EnterPayload) {
    count.fetch_add(1);
    return ResponseKeep;
  }).Bound.Wait();
  task::ManualTime time;
  StopFunc stop = EnterLoop(f.bus, PeriodOf(0), time);
  AwaitParked(time);              // waiting on the clock with nothing due...
  time.Advance(24h * 365 * 100);  // ...for ever
  stop();
  EXPECT_EQ(count.load(), 0);
}

}  // namespace
}  // namespace grevel::event
