/*
 * Plays recorded replay files through frameCache and checks where playback ends and how much is
 * held in memory. Most tests go through playAll, which opens a file, starts the decoding task and
 * asks for one frame after another as the viewer does; the last one jumps ahead instead. Damaged
 * files are made by cutting and joining the lines of a good recording.
 */
#include "internal/scenes/replay/frames.h"

#include <gtest/gtest.h>

#include "internal/domain/replay/recorded_files_test.h"

namespace corv::replayview {
namespace {

using Frames = replay::testing::ReplayFiles;

// Plays a file to its end the way the viewer does, one frame after the other.
struct played {
  std::vector<uint32_t> ticks;
  int playable = 0;
  int damagedAfter = -1;
  int mostHeld = 0;
};
played playAll(const std::string& path) {
  played out;
  auto r = replay::Open(path);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  if (!r.ok()) return out;
  auto cache = std::make_shared<frameCache>(path, std::move(r->Index), r->First, 4);
  cache->start();
  // playable() is read again on each turn because it shrinks when the task meets a damaged frame.
  // waitFor then returns without a frame, at(k) gives null and the loop ends.
  for (int k = 0; k < cache->playable(); k++) {
    cache->waitFor(k);
    auto f = cache->at(k);
    if (f == nullptr) break;
    out.ticks.push_back(f->Tick);
    // Measured after at(k), which has just dropped the frames before k.
    out.mostHeld = std::max(out.mostHeld, cache->held());
  }
  out.playable = cache->playable();
  out.damagedAfter = cache->damagedAfter();
  cache->stop();
  return out;
}

TEST_F(Frames, DamageEndsPlaybackAtTheLastGoodFrame) {
  const std::string good = read(record("base.jsonl", 8));
  // ls[0] is the header and ls[n] holds frame n - 1, so a bad line in place of ls[4] leaves frames
  // 0 to 2 playable. Good lines after the damage do not count.
  const auto ls = lines(file("base.jsonl"));
  auto join = [&](size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; i++) s += ls[i];
    return s;
  };
  struct Case {
    std::string name, text;
    int plays;         // frames that play
    int damagedAfter;  // -1: none
  };
  const Case cases[] = {
      {"whole", good, 8, -1},
      {"torn", good + ls[3].substr(0, ls[3].size() / 2), 8, 8},  // a crash in the middle of a write
      {"tornmid", join(0, 6) + ls[6].substr(0, 30), 5, 5},
      {"garbage", join(0, 4) + "{\"tick\":60,\"world\":{\"x\n" + join(5, 9), 3, 3},
      {"blank", join(0, 3) + "\n" + join(3, 9), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name + ".jsonl");
    write(path, c.text);
    played p = playAll(path);
    EXPECT_EQ(p.playable, c.plays);
    EXPECT_EQ(p.damagedAfter, c.damagedAfter);
    ASSERT_EQ(static_cast<int>(p.ticks.size()), c.plays);
    // The recording has a frame every 20 ticks, so the ticks also show that no frame was skipped
    // or repeated.
    for (size_t i = 0; i < p.ticks.size(); i++) EXPECT_EQ(p.ticks[i], 20 * i);
  }
}

TEST_F(Frames, AFileOfTinyLinesCannotGrowTheIndexPastItsLimit) {
  const auto ls = lines(record("base.jsonl", 1));
  const std::string path = file("tiny.jsonl");
  write(path, ls[0] + ls[1] + std::string(replay::kMaxFrames + 10, '\n'));
  auto r = replay::Open(path);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Index.Frames.size(), replay::kMaxFrames);
  // The constructor first marks the damage at kMaxFrames, where the index stopped; decoding the
  // blank second frame then moves it down to 1.
  ASSERT_TRUE(r->Index.Stop);
  // The one real frame plays; the next line is where it ends.
  played p = playAll(path);
  EXPECT_EQ(p.ticks, (std::vector<uint32_t>{0}));
  EXPECT_EQ(p.damagedAfter, 1);
}

TEST_F(Frames, OnlyAFewDecodedWorldsAreHeld) {
  const std::string path = record("long.jsonl", 40);
  played p = playAll(path);
  EXPECT_EQ(p.ticks.size(), 40u);
  EXPECT_GE(p.mostHeld, 1);
  EXPECT_LE(p.mostHeld, 4);
}

TEST_F(Frames, AFrameTheShownOneHasPassedIsSkippedNotWaitedFor) {
  const std::string path = record("skip.jsonl", 20);
  auto r = replay::Open(path);
  ASSERT_TRUE(r.ok());
  // With keep 2 and frame 0 shown, the task decodes no further than frame 1. Asking for 15 moves
  // it straight there, so frames 2 to 14 are never decoded.
  auto cache = std::make_shared<frameCache>(path, std::move(r->Index), r->First, 2);
  cache->start();
  (void)cache->at(15);
  cache->waitFor(15);
  auto f = cache->at(15);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Tick, 300u);
  EXPECT_EQ(cache->at(3), nullptr);  // dropped: playback never goes back
  cache->stop();
}

}  // namespace
}  // namespace corv::replayview
