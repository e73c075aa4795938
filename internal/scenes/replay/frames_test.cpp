#include "internal/scenes/replay/frames.h"

#include <gtest/gtest.h>

#include "internal/scenes/replay/replay_fixture_test.h"

namespace corv::replayview {
namespace {

using Frames = testing::ReplayFiles;

TEST_F(Frames, TheIndexFindsEveryFrameLineAndEachDecodesToItsWorld) {
  const std::string path = record("r.jsonl", 6);
  auto idx = indexFile(path);
  ASSERT_TRUE(idx.ok()) << idx.error().Message();
  EXPECT_EQ(idx->Head.Label, "Auto-recorded session");
  ASSERT_EQ(idx->Frames.size(), 6u);
  EXPECT_FALSE(idx->Stop);
  const auto ls = lines(path);
  lineSource src(path);
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(idx->Frames[i].Length + 1, ls[i + 1].size()) << i;
    auto f = src.frame(idx->Frames[i]);
    ASSERT_TRUE(f.ok()) << f.error().Message();
    EXPECT_EQ((*f)->Tick, 20 * i);
    EXPECT_EQ((*f)->World->Units.begin()->second.X, 100 + 10 * static_cast<double>(i));
  }
  // Going back opens the file again.
  auto again = src.frame(idx->Frames[1]);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->Tick, 20u);
}

// What opening gives for every kind of damage a crash, a full disk or a hand edit leaves.
TEST_F(Frames, OpeningDamagedFiles) {
  const std::string good = read(record("good.jsonl", 3));
  const auto ls = lines(file("good.jsonl"));
  std::string crlf;
  for (const auto& l : ls) crlf += l.substr(0, l.size() - 1) + "\r\n";
  std::string future = good;
  future.replace(future.find("\"version\":1"), 11, "\"version\":7");
  struct Case {
    std::string name, text;
    std::string err;  // the error's beginning, or empty when it opens
    int frames;       // indexed frame lines when it opens
  };
  const Case cases[] = {
      {"empty", "", "empty replay file", 0},
      {"headeronly", ls[0], "no frames", 0},
      {"headeronly-unterminated", ls[0].substr(0, ls[0].size() - 1), "no frames", 0},
      {"notjson", "not a replay\n" + ls[1], "decoding header", 0},
      {"future", future, "unsupported replay version 7", 0},
      {"tornfirst", ls[0] + ls[1].substr(0, 40), "decoding frame", 0},
      {"badfirst", ls[0] + "[1,2,3]\n" + ls[2], "decoding frame", 0},
      {"noworld", ls[0] + "{\"tick\":0}\n", "decoding frame: no world", 0},
      {"crlf", crlf, "", 3},
      {"torn", good + ls[1].substr(0, 50), "", 4},
      {"good", good, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name + ".jsonl");
    write(path, c.text);
    auto r = openReplay(path);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message().rfind(c.err, 0), 0u) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(static_cast<int>(r->Index.Frames.size()), c.frames);
    EXPECT_EQ(r->First->Tick, 0u);
  }
  auto missing = openReplay(file("absent.jsonl"));
  EXPECT_FALSE(missing.ok());
}

// Plays a file to its end the way the viewer does, one frame after the other.
struct played {
  std::vector<uint32_t> ticks;
  int playable = 0;
  int damagedAfter = -1;
  int mostHeld = 0;
};
played playAll(const std::string& path) {
  played out;
  auto r = openReplay(path);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  if (!r.ok()) return out;
  auto cache = std::make_shared<frameCache>(path, std::move(r->Index), r->First, 4);
  cache->start();
  for (int k = 0; k < cache->playable(); k++) {
    cache->waitFor(k);
    auto f = cache->at(k);
    if (f == nullptr) break;
    out.ticks.push_back(f->Tick);
    out.mostHeld = std::max(out.mostHeld, cache->held());
  }
  out.playable = cache->playable();
  out.damagedAfter = cache->damagedAfter();
  cache->stop();
  return out;
}

TEST_F(Frames, DamageEndsPlaybackAtTheLastGoodFrame) {
  const std::string good = read(record("base.jsonl", 8));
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
      {"torn", good + ls[3].substr(0, ls[3].size() / 2), 8, 8},           // a crash in the middle of a write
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
    for (size_t i = 0; i < p.ticks.size(); i++) EXPECT_EQ(p.ticks[i], 20 * i);
  }
}

TEST_F(Frames, AFileOfTinyLinesCannotGrowTheIndexPastItsLimit) {
  const auto ls = lines(record("base.jsonl", 1));
  const std::string path = file("tiny.jsonl");
  write(path, ls[0] + ls[1] + std::string(kMaxFrames + 10, '\n'));
  auto r = openReplay(path);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Index.Frames.size(), kMaxFrames);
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
  auto r = openReplay(path);
  ASSERT_TRUE(r.ok());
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
