/*
 * Checks row labels, the order and marking of listed saves, and what choosing a row does. The
 * Saves fixture gives each test a temporary folder with helpers that write good or broken files;
 * LoadRun adds a fake window and starts the real list scene on that folder. Tests then press at
 * screen positions and read the outcome from the next scene name, the window's scene-change count
 * and the hand-over values.
 */
#include "internal/scenes/loadgame/loadgame.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::loadgame {
namespace {

namespace fs = std::filesystem;

// A bad literal is reported as a test failure and yields a default time, so the result is not
// dereferenced when parsing fails.
save::Timestamp at(const char* rfc3339) {
  auto t = save::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? *t : save::Timestamp{};
}

TEST(RowLabel, NamesTheSlotLabelAndTimeOrTheDamage) {
  // The label keeps the wall clock of the saved offset: 17:04:05+01:00 is shown as 17:04:05, not
  // as 16:04:05 UTC.
  save::SlotInfo good{"quicksave", "/x/quicksave.json", at("2026-03-01T17:04:05+01:00"), "Quicksave", false};
  EXPECT_EQ(rowLabel(good), "quicksave - Quicksave (Mar 1 17:04:05)");
  save::SlotInfo bad{"broken", "/x/broken.json", {}, "", true};
  EXPECT_EQ(rowLabel(bad), "broken - damaged save");
}

// A saves folder of its own for each test.
class Saves : public ::testing::Test {
 protected:
  // mkdtemp writes the real name over the X characters in tmpl, so dir is copied only afterwards.
  // The hand-over values outlive a single test, hence a reset both here and in TearDown.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-loadgame-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    handover::Reset();
  }
  void TearDown() override {
    handover::Reset();
    std::error_code ec;
    // One test takes all permissions off the folder; without giving them back, remove_all could
    // not empty it. The error code overloads keep cleanup from throwing.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  // A small save in slot name, saved at time t.
  void put(const std::string& name, const char* t, const std::string& label = "Quicksave") {
    // The one unit at x 100 matters beyond its presence: the listing test looks for that
    // coordinate in the written text.
    save::Snapshot s;
    s.SavedAt = at(t);
    s.Label = label;
    s.World = world::NewSized(320, 320);
    s.World->SpawnUnit(unit::UnitType::Clanker, 0, 100, 100);
    ASSERT_TRUE(save::SaveSnapshot(s, (fs::path(dir) / (name + ".json")).string()).ok());
  }
  void raw(const std::string& name, const std::string& text) {
    std::ofstream(fs::path(dir) / name, std::ios::binary) << text;
  }
  std::string text(const std::string& name) {
    std::ifstream in(fs::path(dir) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
};

TEST_F(Saves, NewestFirstAndEveryDamagedFileLastAndMarked) {
  put("old", "2026-01-01T10:00:00Z");
  put("new", "2026-01-03T10:00:00Z");
  // With its offset this is 05:00 UTC on 2 January, still between the other two. The files are
  // written out of order, so the order seen below must come from the listing.
  put("mid", "2026-01-02T10:00:00+05:00");
  std::string good = text("old.json");
  // Files a player could find in the folder after a crash or an edit: none may pass as a save.
  std::string absurd = good;
  // Both edits leave well-formed JSON, so these two files have to be rejected for their values, a
  // huge coordinate and version 7, and not for their syntax.
  size_t x = absurd.find("\"X\": 100");
  ASSERT_NE(x, std::string::npos);
  absurd.replace(x, 8, "\"X\": 4e17");
  std::string version = good;
  version.replace(version.find("\"version\": 1"), 12, "\"version\": 7");
  raw("empty.json", "");
  raw("cut.json", good.substr(0, good.size() / 2));
  raw("notjson.json", "this is not a save");
  raw("future.json", version);
  raw("absurd.json", absurd);
  raw("notes.txt", "not listed");
  auto list = save::ListSlotsIn(dir);
  ASSERT_TRUE(list.ok()) << list.error().Message();
  // Three good saves and five damaged files make eight; notes.txt is left out because it has no
  // .json ending.
  ASSERT_EQ(list->size(), 8u);
  EXPECT_EQ((*list)[0].Slot, "new");
  EXPECT_EQ((*list)[1].Slot, "mid");
  EXPECT_EQ((*list)[2].Slot, "old");
  for (size_t i = 0; i < 3; i++) EXPECT_FALSE((*list)[i].Damaged) << (*list)[i].Slot;
  for (size_t i = 3; i < 8; i++) {
    EXPECT_TRUE((*list)[i].Damaged) << (*list)[i].Slot;
    EXPECT_EQ(rowLabel((*list)[i]), (*list)[i].Slot + " - damaged save");
  }
  EXPECT_EQ((*list)[2].Path, (fs::path(dir) / "old.json").string());
  // The rows are the list's, in its order.
  auto rows = listing(dir);
  ASSERT_EQ(rows.Entries.size(), 8u);
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(rows.Entries[i].Label, rowLabel((*list)[i]));
}

TEST_F(Saves, MissingFolderIsEmptyAndAnUnreadableOneIsAnError) {
  auto none = listing(dir + "/absent");
  EXPECT_TRUE(none.Entries.empty());
  EXPECT_EQ(none.Message, "No save games found.");
  // Root passes permission checks, so the unreadable folder is tried only as another user.
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::none);
    auto failed = listing(dir);
    EXPECT_TRUE(failed.Entries.empty());
    EXPECT_EQ(failed.Message.rfind("Error listing saves: ", 0), 0u) << failed.Message;
  }
  // A file where the folder should be cannot be listed either.
  raw("plain", "x");
  auto notDir = listing(dir + "/plain");
  EXPECT_EQ(notDir.Message.rfind("Error listing saves: ", 0), 0u) << notDir.Message;
}

class LoadRun : public Saves {
 protected:
  // Works on a copy of the fixture's context with the fake window put in, so scene requests are
  // counted there. Waiting for the bindings first keeps a test's press from arriving before its
  // handler.
  std::shared_ptr<listscene::run> startScene() {
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    auto r = listscene::start(ctx, config(dir), next, mu);
    r->waitBound();
    return r;
  }
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  std::shared_ptr<std::string> next = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
};

TEST_F(LoadRun, ThirteenSavesShowTheTwelveNewest) {
  for (int i = 1; i <= 13; i++) {
    char t[32];
    std::snprintf(t, sizeof t, "2026-02-%02dT08:00:00Z", i);
    put("s" + std::to_string(i), t, "Save " + std::to_string(i));
  }
  auto r = startScene();
  EXPECT_EQ(*next, "load_game");
  // Twelve rows, the MaxRows of config, plus the back button. Row 0 is s13 and row 11 is s2, so
  // s1, the oldest, is the one dropped.
  ASSERT_EQ(r->buttons().size(), 13u);
  EXPECT_EQ(r->buttons()[0]->Label, "s13 - Save 13 (Feb 13 08:00:00)");
  EXPECT_EQ(r->buttons()[11]->Label, "s2 - Save 2 (Feb 2 08:00:00)");
  EXPECT_EQ(r->buttons()[12]->Label, "Back to Menu");
}

TEST_F(LoadRun, ChoosingASaveHandsItToTheMatch) {
  put("quicksave", "2026-01-02T15:04:05Z");
  auto r = startScene();
  ASSERT_EQ(r->buttons().size(), 2u);
  // Rows start at y 180 and step by 60, so 200 hits the first row and 250, used in the next test,
  // the second.
  w.Press(700, 200);
  EXPECT_EQ(*next, "game");
  EXPECT_EQ(win.nextScenes.load(), 1);
  auto snap = handover::TakePendingSnapshot();
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->Label, "Quicksave");
  ASSERT_NE(snap->World, nullptr);
  EXPECT_EQ(snap->World->Units.size(), 1u);
}

TEST_F(LoadRun, ADamagedSaveSaysSoAndStays) {
  put("good", "2026-01-02T15:04:05Z");
  // The text stops in the middle of the object, so parsing fails both in the listing and again
  // when the row is chosen.
  raw("broken.json", "{\"version\": 1, \"world\": ");
  auto r = startScene();
  ASSERT_EQ(r->buttons().size(), 3u);
  EXPECT_EQ(r->buttons()[1]->Label, "broken - damaged save");
  ::testing::internal::CaptureStdout();
  w.Press(700, 250);  // the second row
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("load failed: ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(r->noteText(), "Cannot load broken: the file is damaged");
  EXPECT_EQ(*next, "load_game");
  EXPECT_EQ(win.nextScenes.load(), 0);
  EXPECT_FALSE(handover::HasPendingSnapshot());
}

TEST_F(LoadRun, NoSavesShowTheMessageAndBackLeadsToTheMenu) {
  auto r = startScene();
  EXPECT_EQ(r->message(), "No save games found.");
  ASSERT_EQ(r->buttons().size(), 1u);
  // This point lies outside the only button, so nothing may happen; the second press hits the back
  // button.
  w.Press(30, 30);
  EXPECT_EQ(win.nextScenes.load(), 0);
  w.Press(900, 980);
  EXPECT_EQ(*next, "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
}

}  // namespace
}  // namespace corv::loadgame
