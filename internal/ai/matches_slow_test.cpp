// Whole matches between bots, headless, played through the game server's own loop with the bots
// in its per-tick hook, as a match runs them. They prove that the bots play, that a match repeats
// exactly, and that they hold up in a four-player game. Each match prints a summary and records a
// replay for review into review/replays/ of the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/ai/served_match_test.h"

namespace corv::ai {
namespace {

// A frame every 15 s of game time: enough to follow a match, small enough to keep.
constexpr uint32_t kReplayEvery = 300;

std::string replayPath(const std::string& name) {
  std::filesystem::create_directories("review/replays");
  return "review/replays/" + name + ".jsonl";
}

// The replay that was written reads back whole: the recorder snaps before each step, so the
// steps 0, 300, 600 … before the world's last one each left a frame.
void checkReplay(ServedMatch& m, const std::string& path) {
  ASSERT_TRUE(m.closeReplay().ok()) << path;
  auto r = replay::Load(path);
  ASSERT_TRUE(r.ok()) << path << ": " << r.error().Message();
  EXPECT_FALSE(r->Tail.has_value()) << path;
  EXPECT_EQ(r->Frames.size(), (m.world().TickNum - 1) / kReplayEvery + 1) << path;
  std::printf("replay: %s, %zu frames\n", path.c_str(), r->Frames.size());
}

TEST(Matches, TwoMediumBotsRepeatExactly) {
  std::vector<std::string> first;
  for (int run = 0; run < 2; run++) {
    ServedMatch m("Capillary Crossing", 4242, {unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv},
                  {DifficultyMedium, DifficultyMedium});
    m.snapshotEvery(1000);
    const std::string path = replayPath("determinism");
    if (run == 0) {
      ASSERT_TRUE(m.record(path, "determinism: two Medium bots", kReplayEvery).ok());
    }
    m.run(12000);
    EXPECT_TRUE(m.faults().empty()) << m.faults().front();
    std::vector<std::string> snaps = m.snapshots();
    ASSERT_EQ(snaps.size(), m.world().TickNum / 1000);
    if (run == 0) {
      m.summary("determinism");
      checkReplay(m, path);
      first = std::move(snaps);
    } else {
      ASSERT_EQ(snaps.size(), first.size());
      for (size_t i = 0; i < snaps.size(); i++)
        EXPECT_TRUE(snaps[i] == first[i]) << "differs at tick " << (i + 1) * 1000;
    }
  }
}

TEST(Matches, HardBeatsEasy) {
  struct Case {
    std::string map, name;
    unit::Race hard, easy;
  };
  for (const Case& c :
       {Case{"Capillary Crossing", "hard_easy_capillary", unit::Race::Rivuziva, unit::Race::RirudiViruzezo},
        Case{"Marrow Ridge", "hard_easy_marrow", unit::Race::Vavuzoviv, unit::Race::Rivuziva}}) {
    SCOPED_TRACE(c.map);
    ServedMatch m(c.map, 99, {c.hard, c.easy}, {DifficultyHard, DifficultyEasy});
    const std::string path = replayPath(c.name);
    ASSERT_TRUE(m.record(path, "Hard against Easy on " + c.map, kReplayEvery).ok());
    m.run(36000);
    m.summary("hard against easy on " + c.map);
    checkReplay(m, path);
    EXPECT_TRUE(m.faults().empty()) << m.faults().front();
    if (m.world().WinnerID >= 0) {
      EXPECT_EQ(m.world().WinnerID, 0);
      EXPECT_LT(m.wonAt(), 36000u);
    } else {
      EXPECT_GT(m.structures(0), m.structures(1));
      EXPECT_GT(m.armyValue(0), m.armyValue(1));
    }
  }
}

TEST(Matches, FourHardBotsOnAorticRing) {
  ServedMatch m(
      "Aortic Ring", 7,
      {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv, unit::Race::RirudiViruzezo},
      {DifficultyHard, DifficultyHard, DifficultyHard, DifficultyHard});
  const std::string path = replayPath("soak_four_hard");
  ASSERT_TRUE(m.record(path, "four Hard bots on Aortic Ring", kReplayEvery).ok());
  m.run(36000);
  m.summary("four hard bots");
  checkReplay(m, path);
  EXPECT_TRUE(m.faults().empty()) << m.faults().front();
  EXPECT_TRUE(m.world().WinnerID >= 0 || m.world().TickNum == 36000u);
}

}  // namespace
}  // namespace corv::ai
