#include "internal/network/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/domain/world/world.h"
#include "internal/network/fake_time_test.h"
#include "internal/network/server.h"

namespace corv::network {
namespace {

using state::CombatEvent;
using state::StatePayload;
using state::UnitDelta;

constexpr double kFrame = 1.0 / 60;

// Events as (attacker, target) pairs, for comparison.
std::vector<std::pair<int, int>> pairs(const std::vector<CombatEvent>& events) {
  std::vector<std::pair<int, int>> out;
  for (const auto& e : events) out.emplace_back(e.AttackerID, e.TargetID);
  return out;
}

StatePayload payload(uint32_t tick, std::vector<UnitDelta> units = {}, std::vector<CombatEvent> events = {}) {
  StatePayload p;
  p.TickNum = tick;
  p.UnitDeltas = std::move(units);
  p.CombatEvents = std::move(events);
  return p;
}

TEST(RenderClockTest, WithNothingBufferedTheClockAdvancesAndNothingIsDrawn) {
  struct Case {
    double pace;
    double dt;
    double want;
  };
  const Case cases[] = {{0, 0.05, 1}, {-3, 0.05, 1}, {1, 0.1, 2}, {1.5, 0.05, 1.5}, {0.75, 0.2, 3}};
  for (const auto& c : cases) {
    GameClient client;
    client.SetPace(c.pace);
    EXPECT_TRUE(client.GetInterpolatedState(c.dt).empty());
    EXPECT_DOUBLE_EQ(client.RenderClock(), c.want) << c.pace << " " << c.dt;
  }
}

TEST(RenderClockTest, FirstPayloadAnchorsTheClockTheDelayBehindIt) {
  struct Case {
    double delay;
    uint32_t tick;
    double want;
  };
  const Case cases[] = {{1.25, 1, -0.25}, {0, 1, -1}, {-1, 30, 28}, {2.5, 30, 27.5}};
  for (const auto& c : cases) {
    GameClient client;
    client.SetBufferDelay(c.delay);
    client.IngestPayload(payload(c.tick));
    EXPECT_DOUBLE_EQ(client.RenderClock(), c.want) << c.delay << " " << c.tick;
  }
}

TEST(RenderClockTest, ArrivingTicksReanchorAClockTooFarBehindOrAhead) {
  GameClient client;
  client.SetBufferDelay(1.25);
  client.IngestPayload(payload(10));
  ASSERT_DOUBLE_EQ(client.RenderClock(), 8.75);
  client.IngestPayload(payload(12));  // 8.75 is within 4 ticks of 12: kept
  EXPECT_DOUBLE_EQ(client.RenderClock(), 8.75);
  client.IngestPayload(payload(13));  // 8.75 < 13 - 4: re-anchored
  EXPECT_DOUBLE_EQ(client.RenderClock(), 11.75);
  client.IngestPayload(payload(11));  // an older tick behind the clock: re-anchored to it
  EXPECT_DOUBLE_EQ(client.RenderClock(), 9.75);
}

TEST(RenderClockTest, ClockIsClampedBetweenThreeTicksAndATenthBehindTheNewest) {
  auto upTo50 = [](GameClient& c) {
    for (uint32_t t = 47; t <= 50; ++t) c.IngestPayload(payload(t, {UnitDelta{1, 1, 0, 10.0 * t, 0, 0}}));
  };
  {
    // Far ahead: a long frame would carry the clock well past the data.
    GameClient client;
    upTo50(client);
    auto units = client.GetInterpolatedState(5);
    EXPECT_DOUBLE_EQ(client.RenderClock(), 49.9);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_DOUBLE_EQ(units[0].X, 499);  // never extrapolated
  }
  {
    // Far behind: a delay near the re-anchor limit puts the clock 3.9 ticks back.
    GameClient client;
    client.SetBufferDelay(3.9);
    upTo50(client);
    client.GetInterpolatedState(0);
    EXPECT_DOUBLE_EQ(client.RenderClock(), 47);
  }
}

// A local match: one payload every 50 ms of real time at pace 1, frames every 1/60 s. The clock settles the
// delay behind the server, never runs backwards and never reaches the newest tick.
TEST(RenderClockTest, SteadyStreamSettlesTheDelayBehindAndStopsWhenPayloadsStop) {
  GameClient client;
  client.SetBufferDelay(1.25);
  uint32_t tick = 0;
  double last = -1e9;
  for (int frame = 0; frame < 600; ++frame) {
    if (frame % 3 == 0) {
      ++tick;
      client.IngestPayload(payload(tick, {UnitDelta{1, 1, 0, 4.0 * tick, 0, 0}}));
    }
    auto units = client.GetInterpolatedState(kFrame);
    const double clock = client.RenderClock();
    EXPECT_GE(clock, last) << frame;
    EXPECT_LE(clock, tick - 0.1 + 1e-9) << frame;
    last = clock;
    if (frame > 120) {
      // The server's tick now: the newest plus a third of a tick per frame since it arrived.
      const double est = tick + (frame % 3 + 1) / 3.0;
      EXPECT_NEAR(est - clock, 1.25, 0.35) << frame;
      ASSERT_EQ(units.size(), 1u);
      EXPECT_NEAR(units[0].X, 4 * clock, 1e-9);
    }
  }

  // The payloads stop: the estimate stops one tick past the newest, but the clock keeps moving at no less
  // than half speed until it stops a tenth of a tick short of the newest.
  const double stop = tick - 0.1;
  int frames = 0;
  while (client.RenderClock() < stop - 1e-9 && frames < 100) {
    const double before = client.RenderClock();
    client.GetInterpolatedState(kFrame);
    EXPECT_GE(client.RenderClock() - before, std::min(0.5 * 20 * kFrame, stop - before) - 1e-9);
    ++frames;
  }
  EXPECT_LT(frames, 100);
  client.GetInterpolatedState(kFrame);
  EXPECT_DOUBLE_EQ(client.RenderClock(), stop);
}

// At every game speed the server steps 20 × pace times a second of real time; the clock keeps up with it.
TEST(RenderClockTest, ClockFollowsTheServerAtEveryPace) {
  for (double pace : {0.75, 1.0, 1.25, 1.5}) {
    GameClient client;
    client.SetBufferDelay(1.25);
    client.SetPace(pace);
    const double interval = 0.05 / pace;
    uint32_t tick = 0;
    double clockAt2s = 0, lagSum = 0;
    for (int frame = 1; frame <= 300; ++frame) {
      const double now = frame * kFrame;
      while ((tick + 1) * interval <= now + 1e-12) {
        ++tick;
        client.IngestPayload(payload(tick));
      }
      client.GetInterpolatedState(kFrame);
      if (frame == 120) clockAt2s = client.RenderClock();
      // The server's true tick now, fractional.
      if (frame > 120) lagSum += now / interval - client.RenderClock();
    }
    // Three seconds of real time later the clock has moved 60 × pace ticks. It runs behind the server by
    // about the delay, less part of a frame: the estimate counts the frame in which a payload arrived whole.
    EXPECT_NEAR(client.RenderClock() - clockAt2s, 60 * pace, 1.0) << pace;
    EXPECT_GT(lagSum / 180, 0.5) << pace;
    EXPECT_LE(lagSum / 180, 1.25) << pace;
  }
}

TEST(CombatEventsTest, EventsAreHandedOutOnceWhenTheClockReachesTheirTick) {
  GameClient client;  // default delay 2
  client.IngestPayload(payload(1, {}, {{1, 2}}));
  ASSERT_DOUBLE_EQ(client.RenderClock(), -1);
  EXPECT_TRUE(client.GetCombatEvents().empty());

  client.IngestPayload(payload(2, {}, {{3, 4}}));
  client.IngestPayload(payload(3, {}, {{5, 6}}));
  std::vector<CombatEvent> seen;
  for (int frame = 0; frame < 30 && client.RenderClock() < 2; ++frame) {
    client.GetInterpolatedState(kFrame);
    auto ev = client.GetCombatEvents();
    if (client.RenderClock() < 1) {
      EXPECT_TRUE(ev.empty()) << client.RenderClock();
    }
    seen.insert(seen.end(), ev.begin(), ev.end());
    EXPECT_TRUE(client.GetCombatEvents().empty());  // a second call in the same frame
  }
  EXPECT_EQ(pairs(seen), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
}

TEST(GameClientTest, ResetDropsTheMatchButKeepsDelayAndPace) {
  GameClient client;
  client.SetBufferDelay(1.25);
  client.SetPace(1.5);
  for (uint32_t t = 1; t <= 4; ++t) client.IngestPayload(payload(t, {UnitDelta{1, 0xFF, 0, 1, 1, 1}}));
  client.GetInterpolatedState(kFrame);
  client.Reset();
  EXPECT_EQ(client.RenderClock(), 0);
  client.ReadWorld([](const world::World* mirror) { EXPECT_EQ(mirror, nullptr); });
  EXPECT_EQ(client.SinceLastView().count(), 0);
  // Nothing buffered: the clock runs at the kept pace.
  EXPECT_TRUE(client.GetInterpolatedState(0.05).empty());
  EXPECT_DOUBLE_EQ(client.RenderClock(), 1.5);
  // The kept delay anchors the next match's first payload.
  client.Reset();
  client.IngestPayload(payload(1));
  EXPECT_DOUBLE_EQ(client.RenderClock(), -0.25);
}

TEST(GameClientTest, ReadWorldWithoutAMirrorGetsNone) {
  GameClient client;
  EXPECT_TRUE(client.Context().Err().ok());
  bool called = false;
  client.ReadWorld([&](const world::World* w) {
    called = true;
    EXPECT_EQ(w, nullptr);
  });
  EXPECT_TRUE(called);
  client.Close();
  EXPECT_FALSE(client.Context().Err().ok());
}

// A unit removed from the local world is no longer drawn once the snapshots that still held it have passed.
TEST(GameClientTest, UnitsGoneFromTheWorldStopBeingDrawn) {
  auto w = world::NewSized(2000, 2000);
  w->EnsurePlayer(0);
  auto* a = w->SpawnUnit(unit::UnitType::Platelet, 0, 100, 100);
  auto* b = w->SpawnUnit(unit::UnitType::Platelet, 0, 200, 100);
  const uint16_t aID = static_cast<uint16_t>(a->ID), bID = static_cast<uint16_t>(b->ID);

  GameClient client;
  client.SetBufferDelay(1.25);
  uint32_t tick = 0;
  auto step = [&](std::vector<UnitDelta> deltas) {
    w->TickNum = ++tick;
    client.IngestPayload(payload(tick, std::move(deltas)));
  };
  step({UnitDelta{aID, 0xFF, 0, 100, 100, 10}, UnitDelta{bID, 0xFF, 0, 200, 100, 10}});
  step({});
  w->RemoveUnit(a->ID);
  client.ForgetGoneUnits(*w);
  for (int i = 0; i < 4; ++i) step({});

  std::vector<InterpolatedUnit> units;
  for (int frame = 0; frame < 6; ++frame) units = client.GetInterpolatedState(kFrame);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].UnitID, bID);
}

// A local match as the match scene runs it: the server's loop on a thread of its own hands each payload to
// the client, and the frame loop reads the world under the server's read lock, drops the units it no longer
// holds and asks for the units at the render clock. A unit walking east is drawn further east every frame,
// and a unit taken out of the world stops being drawn.
//
// The server steps on the test clock and the frames come 1/60 s apart on it: 1.5 s of play, the same steps
// and frames on every run however slow the machine.
TEST(LocalMatchTest, ServerAndClientRunHeadlessWithMonotonePositions) {
  TestTime time;
  auto server = NewGameServer(time);
  server->World = world::NewSized(2000, 2000);
  world::World& w = *server->World;
  w.EnsurePlayer(0);
  auto* walker = w.SpawnUnit(unit::UnitType::Platelet, 0, 100, 496);
  auto* doomed = w.SpawnUnit(unit::UnitType::Platelet, 0, 300, 900);
  const uint64_t walkerID = walker->ID, doomedID = doomed->ID;

  auto client = NewGameClient();
  client->SetBufferDelay(1.25);
  client->SetPace(1.5);
  server->SetPace(1.5);
  server->OnPayload = [client](const state::StatePayload& p) { client->IngestPayload(p); };
  server->OnTick = [&w, doomedID] {
    if (w.TickNum == 8) w.RemoveUnit(doomedID);
  };
  const uint16_t ids[] = {static_cast<uint16_t>(walkerID)};
  server->InProcessCommand(0, MsgMove, ids, 1800, 496, 0);

  std::thread loop([server] { server->RunGameLoop(); });
  time.Settle();

  double lastX = -1;
  int frames = 0, drawn = 0;
  uint32_t worldTick = 0;
  uint32_t goneSeenAt = 0;  // the world's tick when a frame first read it without the doomed unit
  bool doomedDrawn = false, doomedDrawnAfterGone = false;
  const auto frameTime = std::chrono::microseconds(16667);
  for (int frame = 0; frame < 90; ++frame) {
    time.Run(frameTime);  // the steps that fall due before this frame, each at its moment
    const double dt = std::chrono::duration<double>(frameTime).count();
    server->ReadWorld([&](const world::World& world) {
      client->ForgetGoneUnits(world);
      worldTick = world.TickNum;
      if (goneSeenAt == 0 && !world.Units.contains(doomedID)) goneSeenAt = world.TickNum;
    });
    auto units = client->GetInterpolatedState(dt);
    client->GetCombatEvents();
    ++frames;
    for (const auto& u : units) {
      if (u.UnitID == static_cast<uint16_t>(walkerID)) {
        EXPECT_GE(u.X, lastX) << "frame " << frames;
        lastX = u.X;
        ++drawn;
      }
      if (u.UnitID == static_cast<uint16_t>(doomedID)) doomedDrawn = true;
      // Every snapshot after the one of the tick at which it was forgotten lacks it, so once the clock is
      // past that tick's successor no pair the clock reads holds it.
      if (u.UnitID == static_cast<uint16_t>(doomedID) && goneSeenAt > 0 &&
          client->RenderClock() > goneSeenAt + 1) {
        doomedDrawnAfterGone = true;
      }
    }
  }
  server->Stop();
  loop.join();

  EXPECT_GT(worldTick, 12u);  // 45 steps at pace 1.5
  EXPECT_GT(drawn, frames / 2);
  EXPECT_GT(lastX, 100);
  EXPECT_TRUE(doomedDrawn);
  EXPECT_GT(goneSeenAt, 0u);
  EXPECT_FALSE(doomedDrawnAfterGone);
}

}  // namespace
}  // namespace corv::network
