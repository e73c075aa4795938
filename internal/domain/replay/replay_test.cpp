/*
 * Checks recording, loading, line splitting and listing, largely by producing a file and reading
 * it back. Tests on real files each work in their own TempDir, while those that need a full disk,
 * a huge file size or a count of opens put a FakeFS in front of storage. A round trip goes through
 * NewRecorder, Snap and Close before Load, because frames may sit in the recorder's buffer until
 * it is closed or destroyed. Many failures are checked by the start of their message, so rewording
 * an error in the replay code can break these tests.
 */
#include "internal/domain/replay/replay.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal/domain/replay/fake_files_test.h"
#include "internal/domain/replay/lines.h"
#include "internal/domain/save/save.h"

namespace corv::replay {
namespace {

namespace fs = std::filesystem;

// A fresh folder per object, deleted with everything in it on destruction. The tests declare it
// before their recorders, so those are destroyed, and their files closed, while the folder still
// exists.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "corv-replay-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return save::JoinPath(path_, name); }
  void write(std::string_view name, std::string_view data) const {
    // The stream is a temporary that closes at the end of the statement, so the data can be read
    // back as soon as write returns. Binary mode keeps the "\r\n" cases as they are written.
    std::ofstream(file(name), std::ios::binary) << data;
  }
  // Takes a full path, unlike read, so it can also fetch a file from outside the temporary folder.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// Sets the step number directly instead of simulating up to it. The single unit gives the round
// trips some content to count after loading.
std::unique_ptr<world::World> worldAt(uint32_t tick) {
  auto w = world::NewSized(320, 320);
  w->SpawnUnit(unit::UnitType::Mite, 0, 10, 10);
  w->TickNum = tick;
  return w;
}

TEST(Recorder, FramesOnMultiplesOfEveryTicks) {
  TempDir dir;
  struct Case {
    uint32_t every;
    std::vector<uint32_t> want;
  };
  // Of the nine steps fed in below, 0 falls back to every 20 and keeps 20, 40 and 60; 1 keeps all
  // nine; 7 keeps only 21, as 3 * 7.
  const Case cases[] = {{0, {20, 40, 60}}, {1, {1, 2, 3, 19, 20, 21, 40, 41, 60}}, {7, {21}}};
  for (const auto& c : cases) {
    auto rec = NewRecorder(dir.file("r.jsonl"), "Auto-recorded session", c.every);
    ASSERT_TRUE(rec.ok()) << rec.error().Message();
    EXPECT_EQ((*rec)->EveryTicks, c.every == 0 ? 20u : c.every);
    // The steps have gaps, which is fine because Snap looks only at the current step number and
    // not at the previous one.
    for (uint32_t t : {1u, 2u, 3u, 19u, 20u, 21u, 40u, 41u, 60u}) (*rec)->Snap(*worldAt(t));
    EXPECT_EQ((*rec)->FramesWrote, static_cast<int>(c.want.size()));
    ASSERT_TRUE((*rec)->Close().ok());
    auto rep = Load(dir.file("r.jsonl"));
    ASSERT_TRUE(rep.ok()) << rep.error().Message();
    std::vector<uint32_t> ticks;
    for (const auto& f : rep->Frames) {
      ticks.push_back(f.Tick);
      ASSERT_NE(f.World, nullptr);
      // The step is stored twice in a line, beside the world and inside it, and the two must
      // agree.
      EXPECT_EQ(f.World->TickNum, f.Tick);
      EXPECT_EQ(f.World->Units.size(), 1u);
    }
    EXPECT_EQ(ticks, c.want) << "every " << c.every;
    EXPECT_EQ(rep->Head.Label, "Auto-recorded session");
    EXPECT_EQ(rep->Head.Version, 1);
  }
}

TEST(Recorder, FramesAreTheWorldsJSONOnePerLine) {
  TempDir dir;
  auto rec = NewRecorder(dir.file("r.jsonl"), "Online match", 1);
  ASSERT_TRUE(rec.ok());
  auto w = worldAt(5);
  (*rec)->Snap(*w);
  ASSERT_TRUE((*rec)->Close().ok());
  const std::string text = dir.read("r.jsonl");
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string header = text.substr(0, nl);
  // rfind with position 0 tests for a prefix. The time that follows comes from the clock, so only
  // the text around it is compared.
  EXPECT_EQ(header.rfind("{\"version\":1,\"recordedAt\":\"", 0), 0u) << header;
  EXPECT_NE(header.find("\",\"label\":\"Online match\"}"), std::string::npos) << header;
  // Comparing everything after the header also proves that there is exactly one frame, with no
  // spaces added and one line feed at the end.
  EXPECT_EQ(text.substr(nl + 1), "{\"tick\":5,\"world\":" + *world::ToJSON(*w) + "}\n");
}

TEST(Recorder, HeaderOnlyReplayAndClosedRecorder) {
  TempDir dir;
  auto rec = NewRecorder(dir.file("sub/h.jsonl"), "Auto-recorded session", 0);  // folders made
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ((*rec)->Path(), dir.file("sub/h.jsonl"));
  // The header waits in the buffer until a flush.
  EXPECT_EQ(dir.read("sub/h.jsonl"), "");
  ASSERT_TRUE((*rec)->Close().ok());
  EXPECT_NE(dir.read("sub/h.jsonl"), "");
  (*rec)->Snap(*worldAt(20));
  // A frame offered after Close is not even counted as attempted, unlike one whose write fails.
  EXPECT_EQ((*rec)->FramesWrote, 0);
  EXPECT_TRUE((*rec)->Close().ok());
  auto rep = Load(dir.file("sub/h.jsonl"));
  ASSERT_TRUE(rep.ok()) << rep.error().Message();
  EXPECT_TRUE(rep->Frames.empty());
  EXPECT_FALSE(rep->Head.RecordedAt.IsZero());
}

// The inner block ends the recorder's life before Load runs, so the destructor alone has to bring
// the header and the frame to the file.
TEST(Recorder, DestroyedWithoutCloseStillFlushes) {
  TempDir dir;
  {
    auto rec = NewRecorder(dir.file("r.jsonl"), "x", 1);
    ASSERT_TRUE(rec.ok());
    (*rec)->Snap(*worldAt(3));
  }
  auto rep = Load(dir.file("r.jsonl"));
  ASSERT_TRUE(rep.ok()) << rep.error().Message();
  EXPECT_EQ(rep->Frames.size(), 1u);
}

TEST(Recorder, WriteErrorsSurfaceAtClose) {
  auto w = worldAt(1);
  // The extra units make a frame much larger than the write buffer, so the writes reach the file,
  // and fail, during Snap and not first at Close.
  for (int i = 0; i < 300; ++i) w->SpawnUnit(unit::UnitType::Mite, 0, i, i);
  const size_t frame = world::ToJSON(*w)->size();
  std::string got;
  FakeFS fake("/fake/full.jsonl", nullptr);
  // Room for the header and one and a half frames.
  fake.makeWriter = [&] { return std::make_unique<FakeWriter>(200 + frame * 3 / 2, &got); };
  auto rec = NewRecorder("/fake/full.jsonl", "x", 1);
  ASSERT_TRUE(rec.ok());
  // Steps 1 to 5 are all one digit long, so each frame has the same length and the room worked out
  // above holds for every one of them.
  for (uint32_t t = 1; t <= 5; ++t) {
    w->TickNum = t;
    (*rec)->Snap(*w);  // one frame fits, two do not
  }
  // Failed frames count as well: the error stops the writing, not the counter.
  EXPECT_EQ((*rec)->FramesWrote, 5);
  auto closed = (*rec)->Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().Message(), "disk full");
  // The error is reported once; a second Close finds the recorder closed and succeeds.
  EXPECT_TRUE((*rec)->Close().ok());
  // The header and the first frame reached the file; nothing after the first failure did.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2);
  // The second frame meets an empty buffer and goes out as one write, so its failure leaves no
  // half line behind.
  EXPECT_EQ(got.back(), '\n');
}

TEST(Recorder, CreateFailureIsReturned) {
  TempDir dir;
  // A regular file stands where a folder is needed, so the path below it cannot be created.
  dir.write("file", "x");
  EXPECT_FALSE(NewRecorder(dir.file("file/r.jsonl"), "x", 1).ok());
}

TEST(Load, DamagedFiles) {
  TempDir dir;
  const std::string header = R"({"version":1,"recordedAt":"2026-03-01T17:04:05Z","label":"x"})";
  const std::string frame = R"({"tick":20,"world":{"WorldW":64,"WorldH":64}})";
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // error text, or empty for success
    size_t frames;
    bool tail = false;  // a cut last line was dropped
  };
  // The line feed decides the outcome for a broken last line: {"tick":40,"wor followed by one is
  // an error, while the same text without one loads the frames before it and sets Tail. A cut
  // header has no such leniency. An empty line is not skipped but fails as a frame, and a header
  // without a version counts as version 0.
  const Case cases[] = {
      {"empty file", "", "empty replay file", 0},
      {"empty first line", "\n" + frame + "\n", "decoding header: ", 0},
      {"header not JSON", "{\"version\":\n", "decoding header: ", 0},
      {"version 2",
       R"({"version":2})"
       "\n",
       "unsupported replay version 2", 0},
      {"no version",
       R"({"label":"x"})"
       "\n",
       "unsupported replay version 0", 0},
      {"damaged last line ended by a line feed", header + "\n" + frame + "\n" + "{\"tick\":40,\"wor\n",
       "decoding frame: ", 0},
      {"empty line between frames", header + "\n" + frame + "\n\n" + frame + "\n", "decoding frame: ", 0},
      {"wrong kind in a frame",
       header + "\n" +
           R"({"tick":-1})"
           "\n",
       "decoding frame: tick: number -1 out of range", 0},
      {"bad world in a frame",
       header + "\n" +
           R"({"tick":1,"world":{"WorldW":1e9}})"
           "\n",
       "decoding frame: world: ", 0},
      {"carriage returns and no final newline", header + "\r\n" + frame + "\r\n" + frame, "", 2},
      // A recording cut inside its last frame line: the whole frames load.
      {"cut inside the last frame", header + "\n" + frame + "\n" + frame + "\n" + "{\"tick\":40,\"wor", "", 2,
       true},
      {"cut inside the first frame", header + "\n" + "{\"tick\":20,\"world\":{\"Wor", "", 0, true},
      {"cut inside the header", header.substr(0, 20), "decoding header: ", 0},
  };
  for (const auto& c : cases) {
    dir.write("c.jsonl", c.text);
    auto r = Load(dir.file("c.jsonl"));
    // An empty want marks a case that must load; the frames and tail columns are looked at only
    // here.
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->Frames.size(), c.frames) << c.name;
      EXPECT_EQ(r->Tail.has_value(), c.tail) << c.name;
      if (c.tail) {
        EXPECT_EQ(r->Tail->Message().rfind("decoding frame: ", 0), 0u) << r->Tail->Message();
      }
      // A file cut inside its first frame loads with no frames, so there is no world to look at.
      if (c.frames == 0) continue;
      EXPECT_EQ(r->Frames[0].World->WorldW, 64);
      EXPECT_EQ(r->Frames[0].World->Fog, nullptr) << "frames are not restored";
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    // Only the start is compared, because the rest may be the JSON parser's own wording.
    EXPECT_EQ(r.error().Message().rfind(c.want, 0), 0u) << c.name << ": " << r.error().Message();
  }
  auto missing = Load(dir.file("none.jsonl"));
  ASSERT_FALSE(missing.ok());
  // The storage error has to come through Load in a form that IsNotExist still recognises.
  EXPECT_TRUE(storage::IsNotExist(missing.error()));
}

// The reproducer of a recorder that stopped inside its second frame line (a full disk).
TEST(Load, CutRecordingFromTheFieldPlaysItsWholeFrames) {
  // The sample is found relative to this source file, so the source tree must be present where the
  // test runs.
  const fs::path file =
      fs::path(__FILE__).parent_path() / "fuzz" / "regression" / "cut-inside-last-frame.jsonl";
  auto r = Load(file.string());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  ASSERT_EQ(r->Frames.size(), 1u);
  EXPECT_EQ(r->Frames[0].Tick, 20u);
  EXPECT_EQ(r->Frames[0].World->WorldW, 256);
  ASSERT_TRUE(r->Tail.has_value());
  EXPECT_EQ(r->Tail->Message().rfind("decoding frame: ", 0), 0u) << r->Tail->Message();

  // The library lists it as playable, with a note; a whole recording has none.
  TempDir dir;
  // Copied next to a whole recording so that one listing shows both kinds.
  dir.write("cut.jsonl", TempDir::slurp(file.string()));
  {
    auto rec = NewRecorder(dir.file("whole.jsonl"), "x", 1);
    ASSERT_TRUE(rec.ok());
    (*rec)->Snap(*worldAt(1));
    ASSERT_TRUE((*rec)->Close().ok());
  }
  auto list = ListIn(dir.path());
  ASSERT_TRUE(list.ok());
  // Checked before the loop, which would pass without testing anything on an empty list.
  ASSERT_EQ(list->size(), 2u);
  for (const Info& info : *list) {
    EXPECT_EQ(info.Note, info.Name == "cut" ? kCutShortNote : "") << info.Name;
    EXPECT_TRUE(Load(info.Path).ok()) << info.Name;
  }
}

TEST(Load, FilesBeyondTheBudgetAreRefusedUnread) {
  const std::string text = R"({"version":1,"label":"x"})"
                           "\n"
                           R"({"tick":20,"world":{"WorldW":64,"WorldH":64}})"
                           "\n";
  // Counts how often the file is really opened, which is how the test sees that a refusal comes
  // before any reading.
  int opened = 0;
  FakeFS fake("/fake/big.jsonl", [&] {
    ++opened;
    return std::make_unique<FakeReader>("", 0, ' ', text);
  });
  // Only the reported size is changed; the content stays two short lines. A size equal to the
  // limit is accepted, since OpenFile refuses only what is larger.
  fake.size = kMaxLoadBytes;  // just under: read
  auto under = Load("/fake/big.jsonl");
  ASSERT_TRUE(under.ok()) << under.error().Message();
  EXPECT_EQ(under->Frames.size(), 1u);
  EXPECT_EQ(opened, 1);
  fake.size = kMaxLoadBytes + 1;  // just over: refused before opening
  auto over = Load("/fake/big.jsonl");
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().Is(storage::ErrTooLarge())) << over.error().Message();
  // Still 1: the second Load gave up on the size alone.
  EXPECT_EQ(opened, 1);
}

TEST(LineReader, TotalBudget) {
  // The budget also holds while reading, for a file that grows after its size was taken: a file
  // of exactly the budget reads whole, one byte more stops with the too-large error.
  for (const size_t budget : {size_t{8}, size_t{7}}) {
    SCOPED_TRACE(budget);
    // The text is 8 bytes long, line feeds included, so a budget of 8 covers it exactly and 7
    // falls one short.
    FakeReader r("", 0, ' ', "abc\ndef\n");
    LineReader lr(r, 3, 100, budget);
    std::vector<std::string> got;
    std::string_view line;
    while (lr.Next(line)) got.emplace_back(line);
    if (budget == 8) {
      EXPECT_EQ(got, (std::vector<std::string>{"abc", "def"}));
      EXPECT_FALSE(lr.Err().has_value());
    } else {
      // The three letters of "def" end at byte 7 and would fit, but the line is still withheld
      // because the file goes on past the budget.
      EXPECT_EQ(got, std::vector<std::string>{"abc"});
      ASSERT_TRUE(lr.Err().has_value());
      EXPECT_TRUE(lr.Err()->Is(storage::ErrTooLarge())) << lr.Err()->Message();
    }
  }
}

TEST(LineReader, LinesAndLimits) {
  struct Case {
    const char* name;
    std::string text;
    size_t chunk, max;
    std::vector<std::string> want;
    bool tooLong;
  };
  // Chunks shorter than the lines force lines to be pieced together from several reads. The limit
  // leaves out the line feed: at 4, "abcd" passes and "abcde" stops the reader for good, so "xy"
  // is not delivered. A carriage return at the end of a line is dropped even when no line feed
  // follows it, and a last line without a line feed still counts.
  const Case cases[] = {
      {"plain", "a\nbb\n\nccc", 2, 10, {"a", "bb", "", "ccc"}, false},
      {"crlf", "a\r\nb\r", 3, 10, {"a", "b"}, false},
      {"exactly the limit", "abcd\nxy\n", 1, 4, {"abcd", "xy"}, false},
      {"one past the limit", "abcde\nxy\n", 1, 4, {}, true},
      {"too long after good lines", "ab\ncd\nefghijk", 4, 4, {"ab", "cd"}, true},
      {"empty", "", 4, 4, {}, false},
  };
  for (const auto& c : cases) {
    FakeReader r("", 0, ' ', c.text);
    LineReader lr(r, c.chunk, c.max);
    std::vector<std::string> got;
    std::string_view line;
    while (lr.Next(line)) got.emplace_back(line);
    EXPECT_EQ(got, c.want) << c.name;
    // Reaching the end of the text is not an error, so Err is set only in the cases with a line
    // that is too long.
    EXPECT_EQ(lr.Err().has_value(), c.tooLong) << c.name;
  }
}

TEST(ListIn, HeadersOnlyLatestFirst) {
  TempDir dir;
  // The broken second line must not matter, because a listing stops after the header.
  dir.write("a.jsonl", R"({"version":1,"recordedAt":"2026-03-01T17:04:05Z","label":"older"})"
                       "\n{broken frame\n");
  dir.write("v2.jsonl", R"({"version":2,"recordedAt":"2026-04-01T00:00:00.5Z","label":"future"})"
                        "\n");
  dir.write("bad.jsonl", R"({"version":1,"recordedAt":"not a time","label":"kept"})"
                         "\n");
  dir.write("junk.jsonl", "not json at all\n");
  // This has the latest time of all, so it would come first if its extension were let through.
  dir.write("b.json", R"({"version":1,"recordedAt":"2027-01-01T00:00:00Z","label":"b"})"
                      "\n");
  dir.write("c.jsonl", "");
  // One byte over the limit gives no first line at all, so the file is left out, whereas
  // junk.jsonl has a readable line and is listed.
  dir.write("long.jsonl", std::string(kMaxListLine + 1, 'x') + "\n");
  // A folder whose name ends in ".jsonl" must not be listed either.
  fs::create_directory(dir.file("folder.jsonl"));
  auto r = ListIn(dir.path());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  std::vector<std::string> names;
  for (const auto& i : *r) names.push_back(i.Name);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "v2");  // the list does not look at versions
  EXPECT_EQ(names[1], "a");
  EXPECT_EQ((*r)[1].Path, dir.file("a.jsonl"));
  EXPECT_EQ((*r)[1].Label, "older");
  // The two unreadable headers come last, with zero times; a readable label is kept.
  EXPECT_TRUE((*r)[2].RecordedAt.IsZero());
  EXPECT_TRUE((*r)[3].RecordedAt.IsZero());
  // Equal times keep the folder's reading order, which the test does not rely on, so the two names
  // are sorted before comparing.
  std::vector<std::string> tail = {names[2], names[3]};
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"bad", "junk"}));
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ((*r)[i].Label, names[i] == "bad" ? "kept" : "");

  // A missing folder is an empty list and not an error.
  auto none = ListIn(dir.file("missing"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ListIn, SkipsOtherExtensionsAndEmptyFiles) {
  TempDir dir;
  dir.write("a.jsonl", R"({"version":1,"recordedAt":"2026-03-01T17:04:05Z","label":"a"})"
                       "\n");
  dir.write("b.json", "{}\n");
  dir.write("c.jsonl", "");
  auto r = ListIn(dir.path());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().Name, "a");
}

TEST(Folders, ReplaysUnderHomeOrWorkingDirectory) {
  const char* old = getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string keep = old ? old : "";
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(DefaultDir(), "/home/tester/.corvalinth/replays");
  unsetenv("HOME");
  EXPECT_EQ(DefaultDir(), ".corvalinth-replays");
  // HOME belongs to the whole process, so later tests would see the change. If it was not set at
  // the start, the unsetenv above has already restored that.
  if (old) setenv("HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace corv::replay
