// A whole local match without a window: five minutes of game time against an Easy opponent at the
// fastest game speed, with a frame task reading the world and sending orders the whole time as the
// match scene does. Run it under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "grevel/task/pool.h"
#include "internal/network/fake_time_test.h"
#include "internal/scenes/game/match.h"
#include "internal/scenes/game/notices.h"
#include "internal/scenes/game/testing_test.h"
#include "internal/scenes/game/tutorial.h"
#include "internal/scenes/handover/handover.h"

namespace corv::game {
namespace {

TEST(MatchSoak, FiveMinutesAgainstAnEasyBotRecordAPlayableReplay) {
  handover::Reset();
  handover::SetPlayerCount(2);
  handover::SetPlayerRace(unit::Race::Vavuzoviv);
  handover::SetBotDifficulty(ai::DifficultyEasy);
  network::TestTime time;
  TempDir dir;
  localSetup setup;
  setup.Time = &time;
  setup.ReplayDir = dir.file("replays");
  auto m = newLocalMatch(setup);
  m->server->SetPace(1.5);
  m->client->SetPace(1.5);
  ASSERT_TRUE(m->recording());

  // The frame task: everything a frame does with the world, and now and then an order.
  std::atomic<bool> stop{false};
  grevel::task::Signal frameDone;
  std::atomic<int> frames{0};
  std::atomic<int> news{0};
  grevel::task::Go([&, m] {
    ownedWatch watch;
    int n = 0;
    while (!stop.load()) {
      std::vector<uint16_t> workers;
      m->read([&](const world::World& w) {
        const ownedNews got = watch.sync(w, 0, 1.0 / 60);
        news += static_cast<int>(got.lines.size());
        (void)observeOpening(w, 0, m->race);
        m->client->ForgetGoneUnits(w);
        for (const auto& [id, u] : w.Units) {
          if (u.OwnerID == 0 && u.Alive && workers.size() < 3) workers.push_back(static_cast<uint16_t>(id));
        }
      });
      (void)m->client->GetInterpolatedState(1.0 / 60);
      (void)m->client->GetCombatEvents();
      // Orders leave outside the read, as the input handler sends them.
      if (++n % 50 == 0 && !workers.empty()) m->sender->SendCommand(0, 1, workers, 900 + n % 300, 900, 0);
      ++frames;
      std::this_thread::yield();
    }
    frameDone.Close();
  });

  uint32_t tick = 0;
  while (tick < 6000) {
    time.Run(std::chrono::seconds(1));
    m->read([&](const world::World& w) { tick = w.TickNum; });
  }
  stop = true;
  frameDone.Wait();
  m->close();
  EXPECT_GT(frames.load(), 0);
  m->read([&](const world::World& w) { EXPECT_EQ(w.Players.size(), 2u); });

  auto r = replay::Load(m->replayPath());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_FALSE(r->Tail);
  ASSERT_GE(r->Frames.size(), 300u);
  for (size_t i = 0; i < r->Frames.size(); ++i) {
    EXPECT_EQ(r->Frames[i].Tick, 20 * i) << "frame " << i;
    ASSERT_NE(r->Frames[i].World, nullptr);
  }
  handover::Reset();
}

}  // namespace
}  // namespace corv::game
