/*
 * Checks the replay library from its row labels up to the whole list screen. Each fixture test
 * writes small files into a temporary folder of its own, starts the list over it, and reads the
 * buttons' labels or presses at screen positions. Most files hold a header line and little else,
 * which is enough because the list does not decode frames. Choosing a row shows up in the
 * hand-over's path, the shared next string and the fake window's counter, and the hand-over is
 * reset around each test.
 */
#include "internal/scenes/replaylist/replaylist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::replaylist {
namespace {

namespace fs = std::filesystem;

// A time that does not parse fails the test and comes back as zero, which rowLabel would show as
// damaged.
save::Timestamp at(const char* rfc3339) {
  auto t = save::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? *t : save::Timestamp{};
}

// The missing time alone decides "damaged": a note on an otherwise good entry leaves its label as
// it was.
TEST(ReplayRowLabel, NameLabelAndTimeOrDamaged) {
  replay::Info good{"/r/replay-1.jsonl", "replay-1", at("2026-01-02T15:04:05Z"), "Auto-recorded session", ""};
  EXPECT_EQ(rowLabel(good), "replay-1 - Auto-recorded session (Jan 2 15:04)");
  // A file cut short still plays up to its last whole frame: it lists as usual.
  good.Note = std::string(replay::kCutShortNote);
  EXPECT_EQ(rowLabel(good), "replay-1 - Auto-recorded session (Jan 2 15:04)");
  replay::Info bad{"/r/junk.jsonl", "junk", {}, "", ""};
  EXPECT_EQ(rowLabel(bad), "junk - damaged");
}

// A replays folder of its own, and a list screen over it.
class ReplayLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-replaylist-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; dir takes
    // the finished name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    handover::Reset();
  }
  void TearDown() override {
    handover::Reset();
    std::error_code ec;
    // Owner rights are restored first so that remove_all can get into the folder. The error code
    // keeps a failed cleanup from throwing.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  void raw(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete when raw()
    // returns. Binary mode keeps the bytes as given.
    std::ofstream(fs::path(dir) / name, std::ios::binary) << text;
  }
  // The label goes in without escaping, so it must not contain quotes or backslashes.
  static std::string header(const std::string& t, const std::string& label, int version = 1) {
    return "{\"version\":" + std::to_string(version) + ",\"recordedAt\":\"" + t + "\",\"label\":\"" + label +
           "\"}\n";
  }
  std::shared_ptr<listscene::run> startScene() {
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    auto r = listscene::start(ctx, config(dir), next, mu);
    r->waitBound();
    return r;
  }
  std::vector<std::string> labels(const listscene::run& r) {
    std::vector<std::string> out;
    for (const auto& b : r.buttons()) out.push_back(b->Label);
    return out;
  }

  std::string dir;
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::shared_ptr<std::string> next = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
};

// The number i sets both day and minute, so a higher number is newer. Sorting by name would fail
// here, as "replay-9" comes after "replay-15". Twelve rows and the back button make 13: row 0 is
// replay-15 and row 11 is replay-4, at height 180 + 660 = 840.
TEST_F(ReplayLibrary, FifteenReplaysListTheTwelveNewest) {
  for (int i = 1; i <= 15; i++) {
    char t[32];
    std::snprintf(t, sizeof t, "2026-02-%02dT08:%02d:00Z", i, i);
    raw("replay-" + std::to_string(i) + ".jsonl",
        header(t, i % 2 ? "Auto-recorded session" : "Online match"));
  }
  auto r = startScene();
  EXPECT_EQ(*next, "replay_list");
  const auto ls = labels(*r);
  ASSERT_EQ(ls.size(), 13u);
  EXPECT_EQ(ls[0], "replay-15 - Auto-recorded session (Feb 15 08:15)");
  EXPECT_EQ(ls[1], "replay-14 - Online match (Feb 14 08:14)");
  EXPECT_EQ(ls[11], "replay-4 - Online match (Feb 4 08:04)");
  EXPECT_EQ(ls[12], "Back to Menu");
  EXPECT_EQ(r->buttons()[0]->Y, 180);
  EXPECT_EQ(r->buttons()[11]->Y, 180 + 60 * 11);
}

// Eight files give six rows and the back button. The empty file and the .txt file stay out, while
// a header with an unsupported version still lists normally. The torn file has the same time as
// the good one and looks no different here.
TEST_F(ReplayLibrary, DamagedFilesListOrStayOutButNeverStopTheList) {
  const std::string good = header("2026-03-01T10:00:00Z", "Auto-recorded session") + "{\"tick\":0}\n";
  raw("good.jsonl", good);
  raw("torn.jsonl", good + "{\"tick\":20,\"wor");  // cut inside a frame: plays up to it
  raw("headeronly.jsonl", header("2026-03-01T09:00:00Z", "Online match"));
  raw("future.jsonl", header("2026-03-01T08:00:00Z", "Exported", 7));  // the viewer explains
  raw("notjson.jsonl", "this is not a replay\n");
  raw("cutheader.jsonl", "{\"version\":1,\"recordedAt\":\"2026-03-01T1");
  raw("empty.jsonl", "");  // nothing to list
  raw("notes.txt", header("2026-03-01T11:00:00Z", "not a replay"));
  auto r = startScene();
  const auto ls = labels(*r);
  ASSERT_EQ(ls.size(), 7u);
  EXPECT_EQ(ls[0], "good - Auto-recorded session (Mar 1 10:00)");
  EXPECT_EQ(ls[1], "torn - Auto-recorded session (Mar 1 10:00)");
  EXPECT_EQ(ls[2], "headeronly - Online match (Mar 1 09:00)");
  EXPECT_EQ(ls[3], "future - Exported (Mar 1 08:00)");
  // The damaged ones sort last (no time), by name in the folder's order.
  std::vector<std::string> damaged(ls.begin() + 4, ls.begin() + 6);
  // Sorted here so that the check does not depend on how the two rows without a time are ordered
  // between themselves.
  std::sort(damaged.begin(), damaged.end());
  EXPECT_EQ(damaged, (std::vector<std::string>{"cutheader - damaged", "notjson - damaged"}));
}

TEST_F(ReplayLibrary, ChoosingHandsThePathToTheViewerWithoutOpeningIt) {
  raw("replay-1.jsonl", header("2026-01-02T15:04:05Z", "Auto-recorded session"));
  raw("junk.jsonl", "junk\n");
  auto r = startScene();
  ASSERT_EQ(r->buttons().size(), 3u);
  // Rows start at 180 and are 60 apart, so a press at 250 lands on the second row, which starts at
  // 240. The junk file is there because it has no time and sorts last.
  w.Press(700, 250);  // the damaged row still opens: the viewer says what is wrong
  EXPECT_EQ(*next, "replay");
  EXPECT_EQ(handover::ReplayPath(), (fs::path(dir) / "junk.jsonl").string());
  // The fake window only counts the request and changes no scene, so the list still answers a
  // second press, now on the first row.
  w.Press(700, 200);
  EXPECT_EQ(handover::ReplayPath(), (fs::path(dir) / "replay-1.jsonl").string());
  EXPECT_EQ(win.nextScenes.load(), 2);
}

// A folder that does not exist counts as empty, not as an error; a plain file in its place is an
// error. The folder itself holds only "plain", which is not listed as a replay.
TEST_F(ReplayLibrary, MissingEmptyAndUnreadableFolders) {
  struct Case {
    std::string dir;
    std::string prefix;
  };
  raw("plain", "x");
  const Case cases[] = {
      {dir + "/absent", "No replays found."},
      {dir, "No replays found."},
      {dir + "/plain", "Error listing replays: "},
  };
  for (const Case& c : cases) {
    auto l = listing(c.dir);
    EXPECT_TRUE(l.Entries.empty()) << c.dir;
    // rfind from position 0 tests for a prefix, since the rest of the error text comes from the
    // system.
    EXPECT_EQ(l.Message.rfind(c.prefix, 0), 0u) << c.dir << ": " << l.Message;
  }
  auto r = startScene();
  EXPECT_EQ(r->message(), "No replays found.");
  w.Press(900, 980);
  EXPECT_EQ(*next, "menu");
}

}  // namespace
}  // namespace corv::replaylist
