/*
 * Checks indexing, decoding by span and opening against files made by the recorder, some of them
 * then cut or edited as text. The first test follows an intact file frame by frame, the second
 * opens a table of damaged ones.
 */
#include "internal/domain/replay/playback.h"

#include <gtest/gtest.h>

#include "internal/domain/replay/recorded_files_test.h"

namespace corv::replay {
namespace {

using Playback = testing::ReplayFiles;

TEST_F(Playback, TheIndexFindsEveryFrameLineAndEachDecodesToItsWorld) {
  const std::string path = record("r.jsonl", 6);
  auto idx = IndexFile(path);
  ASSERT_TRUE(idx.ok()) << idx.error().Message();
  EXPECT_EQ(idx->Head.Label, "Auto-recorded session");
  ASSERT_EQ(idx->Frames.size(), 6u);
  // An empty Stop shows that the pass reached the end of the file.
  EXPECT_FALSE(idx->Stop);
  const auto ls = lines(path);
  FrameReader src(path);
  for (size_t i = 0; i < 6; i++) {
    // ls[0] is the header, so frame i is line i + 1; the added 1 is the line feed, which spans
    // leave out.
    EXPECT_EQ(idx->Frames[i].Length + 1, ls[i + 1].size()) << i;
    auto f = src.FrameAt(idx->Frames[i]);
    ASSERT_TRUE(f.ok()) << f.error().Message();
    EXPECT_EQ((*f)->Tick, 20 * i);
    EXPECT_EQ((*f)->World->Units.begin()->second.X, 100 + 10 * static_cast<double>(i));
  }
  // Going back opens the file again.
  auto again = src.FrameAt(idx->Frames[1]);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->Tick, 20u);
}

// What opening gives for every kind of damage a crash, a full disk or a hand edit leaves.
TEST_F(Playback, OpeningDamagedFiles) {
  const std::string good = read(record("good.jsonl", 3));
  const auto ls = lines(file("good.jsonl"));
  std::string crlf;
  for (const auto& l : ls) crlf += l.substr(0, l.size() - 1) + "\r\n";
  std::string future = good;
  // The searched text is 11 characters long and its replacement equally long, so only the version
  // digit changes.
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
    // The "good" case writes over the recording, whose text has already been read into memory.
    const std::string path = file(c.name + ".jsonl");
    write(path, c.text);
    auto r = Open(path);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      // rfind from position 0 can match only at the start, so this compares the beginning of the
      // message.
      EXPECT_EQ(r.error().Message().rfind(c.err, 0), 0u) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message();
    // "torn" counts 4 spans for 3 recorded frames: indexing does not decode, so the 50-byte tail
    // is still listed as a frame line.
    EXPECT_EQ(static_cast<int>(r->Index.Frames.size()), c.frames);
    EXPECT_EQ(r->First->Tick, 0u);
  }
  auto missing = Open(file("absent.jsonl"));
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace corv::replay
