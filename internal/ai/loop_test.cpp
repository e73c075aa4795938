// The bots inside the game server's own loop: 2,000 steps of a four-player match, the bots ticking
// from the server's hook under its lock while another task keeps reading the world through
// ReadWorld, as the match scene's drawing does. Short enough for the sanitizer builds, which run
// it to catch a bot touching the world outside the server's lock or a read racing a step.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "internal/ai/served_match_test.h"

namespace corv::ai {
namespace {

TEST(ServerLoop, FourHardBotsPlayWhileTheWorldIsRead) {
  ServedMatch m(
      "Aortic Ring", 7,
      {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv, unit::Race::RirudiViruzezo},
      {DifficultyHard, DifficultyHard, DifficultyHard, DifficultyHard});

  // The reader: every read sees one whole step (the tick cannot move under the read lock), stocks
  // never negative; now and then it encodes the whole world, as a save would.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::promise<void> firstRead;
  std::vector<std::string> readFaults;
  std::thread reader([&] {
    uint32_t last = 0;
    for (int i = 0; !stop.load(); i++) {
      m.server().ReadWorld([&](const world::World& w) {
        const uint32_t tick = w.TickNum;
        if (tick < last) readFaults.push_back("the tick went back from " + std::to_string(last));
        last = tick;
        int alive = 0;
        for (const auto& [id, u] : w.Units) alive += u.Alive;
        for (const auto& [p, r] : w.Players) {
          if (r.Energy < 0 || r.Biomass < 0)
            readFaults.push_back("negative stock at tick " + std::to_string(tick));
        }
        if (i % 16 == 0 && !world::ToJSON(w).ok())
          readFaults.push_back("no JSON at tick " + std::to_string(tick));
        if (w.TickNum != tick) readFaults.push_back("the world stepped during a read");
        (void)alive;
      });
      if (reads.fetch_add(1) == 0) firstRead.set_value();
      std::this_thread::yield();
    }
  });
  firstRead.get_future().wait();

  m.run(2000);
  stop.store(true);
  reader.join();

  EXPECT_EQ(m.world().TickNum, 2000u);
  EXPECT_GE(reads.load(), 1);
  EXPECT_TRUE(readFaults.empty()) << readFaults.front();
  EXPECT_TRUE(m.faults().empty()) << m.faults().front();
  // The bots played: each ran its passes (one every 15 ticks) and trained or built something.
  for (const Bot& b : m.bots()) {
    SCOPED_TRACE(b.PlayerID);
    EXPECT_EQ(b.pass, 2000 / 15);
    const auto [st, has] = m.world().StatsFor(b.PlayerID);
    ASSERT_TRUE(has);
    EXPECT_GT(st.UnitsTrained + st.StructuresBuilt, 0);
  }
}

}  // namespace
}  // namespace corv::ai
