/*
 * Checks the pad code without hardware. The event rules are tested by calling Send directly on two
 * states built by Make, with a Recorder collecting what is raised. Listen and the pad search run
 * their real tasks against a FakeSource and a manual clock, so a poll happens only when the test
 * moves time on. Recorder and FakeSource lock their data because the polling task and the test
 * thread both use them.
 */
#include "grevel/joystick/joystick.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace grevel::joystick {
namespace {

// Records what a pad raises.
class Recorder : public Triggerer {
 public:
  // Returns a signal that is already closed, since there are no handlers to wait for.
  task::Signal Trigger(event::UnsafeEventID ev, std::any payload) override {
    std::scoped_lock lock(mu_);
    events_.push_back(ev);
    payloads_.push_back(std::move(payload));
    cv_.notify_all();
    return task::Signal::MakeClosed();
  }
  std::vector<event::UnsafeEventID> Events() {
    std::scoped_lock lock(mu_);
    return events_;
  }
  // Waits until n events have arrived (or a generous limit passes, which fails the test).
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= n; });
  }
  std::any Payload(size_t i) {
    std::scoped_lock lock(mu_);
    return payloads_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<event::UnsafeEventID> events_;
  std::vector<std::any> payloads_;
};

// Takes the sticks before the triggers, while RawState holds the triggers first.
State Make(uint32_t frame, uint16_t buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0, int16_t ry = 0,
           uint8_t tl = 0, uint8_t tr = 0) {
  return FromRaw(0, RawState{frame, buttons, tl, tr, lx, ly, rx, ry});
}

TEST(Joystick, GenericPressesAtMostOneOfEachPerPoll) {
  ListenOptions o{.GenericButtonPresses = true};
  Recorder r;
  Send(o, Make(2, 0x1000 | 0x2000), Make(1, 0), r);  // A and B together
  EXPECT_EQ(r.Events(), (std::vector<event::UnsafeEventID>{AnyButtonPressed.UnsafeEventID}));
  Recorder r2;
  // Buttons go from 0x2000 to 0x1000, so one poll holds both a press and a release, and each gets
  // its generic event.
  Send(o, Make(3, 0x1000), Make(2, 0x2000), r2);  // A down while B goes up
  auto ev = r2.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_NE(std::find(ev.begin(), ev.end(), AnyButtonPressed.UnsafeEventID), ev.end());
  EXPECT_NE(std::find(ev.begin(), ev.end(), AnyButtonReleased.UnsafeEventID), ev.end());
}

TEST(Joystick, PerButtonEventsAndTheirNumbers) {
  ListenOptions o{.ButtonPresses = true};
  Recorder r;
  Send(o, Make(2, 0x1000), Make(1, 0x8000), r);
  auto ev = r.Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_NE(std::find(ev.begin(), ev.end(), Down("A").UnsafeEventID), ev.end());
  EXPECT_NE(std::find(ev.begin(), ev.end(), Up("Y").UnsafeEventID), ev.end());
  EXPECT_EQ(Down("A").UnsafeEventID, Down("A").UnsafeEventID);
  EXPECT_NE(Down("A").UnsafeEventID, Up("A").UnsafeEventID);
}

TEST(Joystick, DeadZonesAndOrder) {
  struct Case {
    int16_t dz;
    int16_t move;
    bool raised;
  } cases[] = {{100, 100, false}, {100, 101, true}, {0, 1, true}, {0, 0, false}};
  for (const auto& c : cases) {
    ListenOptions o{.StickChanges = true, .StickDeadzoneLX = c.dz, .StickDeadzoneLY = c.dz};
    Recorder r;
    // Starting at -200, a move of 101 ends at -99 and exceeds a dead zone of 100, while a move of
    // exactly 100 does not.
    Send(o, Make(2, 0, static_cast<int16_t>(-200 + c.move)), Make(1, 0, -200), r);
    EXPECT_EQ(r.Events().size(), c.raised ? 1u : 0u) << c.dz << " " << c.move;
  }
  // 16-bit differences: from -32768 to 32767 is a move of one.
  ListenOptions o{.StickChanges = true, .StickDeadzoneRX = 1};
  Recorder r;
  // Without the wrap the distance would be 65535, far beyond the dead zone of 1, and an event
  // would be raised.
  Send(o, Make(2, 0, 0, 0, 32767), Make(1, 0, 0, 0, -32768), r);
  EXPECT_TRUE(r.Events().empty());
  // Every kind: changes, sticks left before right, then triggers left before right.
  ListenOptions all{.JoystickChanges = true, .TriggerChanges = true, .StickChanges = true};
  Recorder ra;
  // The left stick moves on X only and the right on Y only, which shows that one axis is enough
  // for each.
  Send(all, Make(2, 0, 5, 0, 0, 5, 1, 1), Make(1, 0), ra);
  EXPECT_EQ(ra.Events(),
            (std::vector<event::UnsafeEventID>{StateChanged.UnsafeEventID, LeftStickMoved.UnsafeEventID,
                                               RightStickMoved.UnsafeEventID, LeftTriggerMoved.UnsafeEventID,
                                               RightTriggerMoved.UnsafeEventID}));
}

// A pad source the test drives.
class FakeSource : public PadSource {
 public:
  base::Result<void> Init() override { return base::Ok(); }
  uint32_t Get(uint32_t index, RawState& out) override {
    std::scoped_lock lock(mu);
    auto it = pads.find(index);
    // Any code but 0 means the pad is not there. The poll is not counted and the record is left
    // alone.
    if (it == pads.end()) return 1167;
    out = it->second;
    // Counted after the record is copied, under the same lock, so a test that sees the count rise
    // knows the current record was read.
    polls++;
    return 0;
  }
  base::Result<void> Enable() override { return base::Ok(); }
  std::string ErrorText(uint32_t code) override { return "error " + std::to_string(code); }
  void Set(uint32_t i, RawState s) {
    std::scoped_lock lock(mu);
    pads[i] = s;
  }
  void Unplug(uint32_t i) {
    std::scoped_lock lock(mu);
    pads.erase(i);
  }
  int Polls() {
    std::scoped_lock lock(mu);
    return polls;
  }
  std::mutex mu;
  std::map<uint32_t, RawState> pads;
  int polls = 0;
};

// Polling on a manual clock: the first poll always counts (with -50 read as a dead zone of
// 50 on the right stick), an unchanged packet raises nothing whatever the record says, and a
// pad that stops answering is reported lost.
TEST(Joystick, ListenPollsOnTheTicker) {
  auto src = std::make_shared<FakeSource>();
  src->Set(2, RawState{7, 0, 0, 0, 0, 0, 0, 0});
  task::ManualTime clock;
  Joystick j(2, src);
  auto rec = std::make_shared<Recorder>();
  // Must come before Listen, which copies the joystick along with its handler.
  j.Handler = rec;
  auto cancel =
      j.Listen(ListenOptions{.JoystickChanges = true, .StickChanges = true, .StickDeadzoneRY = -50}, clock);
  // One tick, and wait for the poll it causes (a pad that answers counts its polls).
  auto tick = [&](bool answers = true) {
    // Read before the clock moves; read afterwards, it might already include the poll, and the
    // loop below would wait for one that never comes.
    const int before = src->Polls();
    while (clock.Sleepers() == 0) std::this_thread::yield();
    // Moved only once the task is asleep on the clock, so that each advance causes one poll.
    clock.Advance(j.PollRate);
    while (answers && src->Polls() == before) std::this_thread::yield();
  };
  tick();
  // The poll count rises before Send runs, so the end of tick does not yet mean the event has
  // arrived.
  ASSERT_TRUE(rec->WaitFor(1));
  EXPECT_EQ(rec->Events()[0], StateChanged.UnsafeEventID);
  EXPECT_EQ(std::any_cast<State>(rec->Payload(0)).ID, 2u);
  src->Set(2, RawState{7, 0x1000, 0, 0, 0, 0, 0, 0});  // same packet: nothing
  tick();
  src->Set(2, RawState{8, 0, 0, 0, 0, 0, 0, 50});  // 50 within the dead zone of |-50|
  tick();
  // The poll before raised no stick event but still became the state to compare with, so the move
  // is 101 - 50 = 51, not 101.
  src->Set(2, RawState{9, 0, 0, 0, 0, 0, 0, 101});  // 51 beyond it
  tick();
  // One event from the first poll, none from the repeated packet, one from the move of 50 and two
  // from the move of 51 make four.
  ASSERT_TRUE(rec->WaitFor(4));
  EXPECT_EQ(rec->Events(),
            (std::vector<event::UnsafeEventID>{StateChanged.UnsafeEventID, StateChanged.UnsafeEventID,
                                               StateChanged.UnsafeEventID, RightStickMoved.UnsafeEventID}));
  src->Unplug(2);
  // A missing pad does not raise the poll count, so waiting for it would never end.
  tick(false);
  ASSERT_TRUE(rec->WaitFor(5));
  EXPECT_EQ(rec->Events()[4], Lost.UnsafeEventID);
  EXPECT_EQ(std::any_cast<uint32_t>(rec->Payload(4)), 2u);
  cancel();
}

TEST(Joystick, WaitForJoysticksAnnouncesNewPadsOnly) {
  EXPECT_EQ(NewPads({0, 2}, {0, 1, 2}), (std::vector<uint32_t>{1}));
  EXPECT_EQ(NewPads({0, 1}, {1}), (std::vector<uint32_t>{}));
  EXPECT_EQ(NewPads({1}, {0, 1}), (std::vector<uint32_t>{0}));

  auto src = std::make_shared<FakeSource>();
  src->Set(1, RawState{});
  // Set before the search starts, because WaitForJoysticks fetches its source once, at the call.
  SetSource(src);
  task::ManualTime clock;
  auto [pads, cancel] = WaitForJoysticks(std::chrono::seconds(3), clock);
  auto first = pads.Receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->ID(), 1u);
  // The first search had read all four indexes before it sent pad 1, so pad 3 can only turn up in
  // the second.
  src->Set(3, RawState{});
  while (clock.Sleepers() == 0) std::this_thread::yield();
  clock.Advance(std::chrono::seconds(3));
  auto second = pads.Receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->ID(), 3u);  // pad 1 is not announced again
  cancel();
  // The cancel closed the channel, so Receive comes back empty instead of waiting.
  EXPECT_FALSE(pads.Receive().has_value());
  // Drops the fake, which would otherwise stay the source for later tests in this process.
  SetSource(nullptr);
}

TEST(Joystick, NoPadFound) {
  auto src = std::make_shared<FakeSource>();
  EXPECT_TRUE(FindJoysticks(src).empty());
  src->Set(0, RawState{});
  // Leaves a gap at 1 and 2, showing that the search goes on past an index that does not answer.
  src->Set(3, RawState{});
  auto found = FindJoysticks(src);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].ID(), 0u);
  EXPECT_EQ(found[1].ID(), 3u);
  EXPECT_EQ(found[0].PollRate, std::chrono::nanoseconds(16'666'666));
}

}  // namespace
}  // namespace grevel::joystick
