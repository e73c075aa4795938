/*
 * Exercises the options table through its rows alone: each test takes the list from Options() and
 * calls a row's Value or Change on Settings records it built itself, without going through Get,
 * Set or Save. The tables name a row through the Row enum, prepare a record with an optional
 * set-up function, and state the expected text or result. The step test also compares the record
 * before and after through Diff, so a row that writes to a field belonging to another row fails
 * there. Those checks depend on Row and Diff keeping up with the table and with Settings.
 */
#include "internal/settings/options.h"

#include <functional>

#include <gtest/gtest.h>

namespace corv::settings {
namespace {

// Positions in the list Options() returns, used directly as indices, so the order here must be the
// display order. A row that is added or moved needs the same change here and in the label list of
// the first test.
enum Row { kSpeed, kScroll, kEdge, kUIScale, kColourSafe, kFlashing, kFullscreen, kMusic, kEffects };

// The names of the fields in which two records differ.
std::vector<std::string> Diff(const Settings& a, const Settings& b) {
  // The comparison goes field by field because Settings' own == tells that two records differ but
  // not where. A field added to Settings needs a line here too, otherwise the step test can't
  // notice a stray write to it.
  std::vector<std::string> out;
  if (a.ScrollSpeed != b.ScrollSpeed) out.push_back("ScrollSpeed");
  if (a.EdgeScroll != b.EdgeScroll) out.push_back("EdgeScroll");
  if (a.MusicVolume != b.MusicVolume) out.push_back("MusicVolume");
  if (a.SFXVolume != b.SFXVolume) out.push_back("SFXVolume");
  if (a.GameSpeed != b.GameSpeed) out.push_back("GameSpeed");
  if (a.UIScale != b.UIScale) out.push_back("UIScale");
  if (a.ColourSafe != b.ColourSafe) out.push_back("ColourSafe");
  if (a.ReduceFlashing != b.ReduceFlashing) out.push_back("ReduceFlashing");
  if (a.Fullscreen != b.Fullscreen) out.push_back("Fullscreen");
  if (a.PlayerName != b.PlayerName) out.push_back("PlayerName");
  if (a.PlayerKey != b.PlayerKey) out.push_back("PlayerKey");
  if (a.ServerURL != b.ServerURL) out.push_back("ServerURL");
  if (a.PlayerTag != b.PlayerTag) out.push_back("PlayerTag");
  return out;
}

// The list is fetched three times because each call must give the same rows: one that appended to
// a shared list would show 18 rows on the second call.
TEST(Options, NineRowsInOrderOnEveryCall) {
  const std::vector<std::string> labels = {"Game speed",     "Scroll speed",         "Edge scroll",
                                           "Interface size", "Colour-blind palette", "Reduce flashing",
                                           "Fullscreen",     "Music volume",         "Effects volume"};
  for (int call = 0; call < 3; ++call) {
    const auto rows = Options();
    // This has to end the test on a mismatch, since the loop below indexes labels by the row
    // count.
    ASSERT_EQ(rows.size(), labels.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Label, labels[i]);
      EXPECT_TRUE(rows[i].InMatch) << rows[i].Label;
      EXPECT_FALSE(rows[i].Help.empty()) << rows[i].Label;
      // Calling an empty std::function throws, so a row missing either function would break the
      // screen that uses it.
      EXPECT_TRUE(rows[i].Value && rows[i].Change) << rows[i].Label;
    }
  }
  // The colour-blindness help uses en dashes (U+2013).
  EXPECT_NE(Options()[kColourSafe].Help.find("red\xE2\x80\x93green and blue\xE2\x80\x93yellow"),
            std::string::npos);
}

TEST(Options, ValuesShowWhatTheRecordHolds) {
  struct Case {
    Row row;
    // Null leaves the record at its defaults, so those entries also pin how each default is shown.
    std::function<void(Settings&)> set;
    const char* shown;
  };
  // Speed goes through the table with its index clamped: 9 becomes 3, "Fastest", and -4 becomes 0,
  // "Slower". The numeric rows show what is stored even when a step could never produce it, such
  // as music at "500%" or scroll speed 0.4 as "0".
  const Case cases[] = {
      {kSpeed, nullptr, "Normal"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 0; }, "Slower"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 2; }, "Faster"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 9; }, "Fastest"},
      {kSpeed, [](Settings& s) { s.GameSpeed = -4; }, "Slower"},
      {kScroll, nullptr, "8"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 8.5; }, "8"},  // halves round to even
      {kScroll, [](Settings& s) { s.ScrollSpeed = 9.5; }, "10"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 0.4; }, "0"},
      {kEdge, nullptr, "On"},
      {kEdge, [](Settings& s) { s.EdgeScroll = false; }, "Off"},
      {kUIScale, nullptr, "100%"},
      {kUIScale, [](Settings& s) { s.UIScale = 200; }, "200%"},
      {kColourSafe, nullptr, "Off"},
      {kFlashing, [](Settings& s) { s.ReduceFlashing = true; }, "On"},
      {kFullscreen, nullptr, "Off"},
      {kMusic, nullptr, "80%"},
      {kMusic, [](Settings& s) { s.MusicVolume = 500; }, "500%"},
      {kEffects, nullptr, "100%"},
      {kEffects, [](Settings& s) { s.SFXVolume = 0; }, "0%"},
  };
  const auto rows = Options();
  for (const Case& c : cases) {
    Settings s;
    // A std::function made from nullptr tests false, and calling it would throw.
    if (c.set) c.set(s);
    EXPECT_EQ(rows[c.row].Value(s), c.shown) << rows[c.row].Label;
  }
}

TEST(Options, StepsClampAndTouchOnlyTheirField) {
  struct Case {
    Row row;
    std::function<void(Settings&)> set;
    int step;
    // Judges the record after the step; the starting values are those set in the loop below,
    // unless set replaces one.
    std::function<bool(const Settings&)> want;
    const char* field;  // the one field that may change
  };
  // A step moves speed and scroll by 1, and interface size and volumes by 10, then keeps the
  // result in range: music 95 goes to 105 and is held at 100, scroll 45 goes to 44 and is held at
  // 30. A size of 200 therefore becomes 150 in both directions. The INT64_MAX and INT64_MIN
  // entries require that the addition doesn't overflow before the limit applies. The 0.4 entry
  // expects the literal sum 0.4 + 1, so exact comparison of doubles works.
  const Case cases[] = {
      {kSpeed, [](Settings& s) { s.GameSpeed = 3; }, +1, [](const Settings& s) { return s.GameSpeed == 3; },
       "GameSpeed"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 3; }, -1, [](const Settings& s) { return s.GameSpeed == 2; },
       "GameSpeed"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 9; }, -1, [](const Settings& s) { return s.GameSpeed == 3; },
       "GameSpeed"},
      {kSpeed, [](Settings& s) { s.GameSpeed = 0; }, -1, [](const Settings& s) { return s.GameSpeed == 0; },
       "GameSpeed"},
      {kSpeed, [](Settings& s) { s.GameSpeed = INT64_MAX; }, +1,
       [](const Settings& s) { return s.GameSpeed == 3; }, "GameSpeed"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 30; }, +1,
       [](const Settings& s) { return s.ScrollSpeed == 30; }, "ScrollSpeed"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 1; }, -1,
       [](const Settings& s) { return s.ScrollSpeed == 1; }, "ScrollSpeed"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 0.4; }, +1,
       [](const Settings& s) { return s.ScrollSpeed == 0.4 + 1; }, "ScrollSpeed"},
      {kScroll, nullptr, -1, [](const Settings& s) { return s.ScrollSpeed == 11; }, "ScrollSpeed"},
      {kScroll, [](Settings& s) { s.ScrollSpeed = 45; }, -1,
       [](const Settings& s) { return s.ScrollSpeed == 30; }, "ScrollSpeed"},
      {kUIScale, [](Settings& s) { s.UIScale = 70; }, -1, [](const Settings& s) { return s.UIScale == 70; },
       "UIScale"},
      {kUIScale, [](Settings& s) { s.UIScale = 145; }, +1, [](const Settings& s) { return s.UIScale == 150; },
       "UIScale"},
      {kUIScale, [](Settings& s) { s.UIScale = 200; }, +1, [](const Settings& s) { return s.UIScale == 150; },
       "UIScale"},
      {kUIScale, [](Settings& s) { s.UIScale = 200; }, -1, [](const Settings& s) { return s.UIScale == 150; },
       "UIScale"},
      {kUIScale, nullptr, +1, [](const Settings& s) { return s.UIScale == 130; }, "UIScale"},
      {kMusic, [](Settings& s) { s.MusicVolume = 100; }, +1,
       [](const Settings& s) { return s.MusicVolume == 100; }, "MusicVolume"},
      {kMusic, [](Settings& s) { s.MusicVolume = 0; }, -1,
       [](const Settings& s) { return s.MusicVolume == 0; }, "MusicVolume"},
      {kMusic, [](Settings& s) { s.MusicVolume = 95; }, +1,
       [](const Settings& s) { return s.MusicVolume == 100; }, "MusicVolume"},
      {kMusic, [](Settings& s) { s.MusicVolume = INT64_MAX; }, +1,
       [](const Settings& s) { return s.MusicVolume == 100; }, "MusicVolume"},
      {kEffects, nullptr, -1, [](const Settings& s) { return s.SFXVolume == 50; }, "SFXVolume"},
      {kEffects, [](Settings& s) { s.SFXVolume = 5; }, -1, [](const Settings& s) { return s.SFXVolume == 0; },
       "SFXVolume"},
      {kEffects, [](Settings& s) { s.SFXVolume = INT64_MIN; }, -1,
       [](const Settings& s) { return s.SFXVolume == 0; }, "SFXVolume"},
      {kEdge, nullptr, -1, [](const Settings& s) { return !s.EdgeScroll; }, "EdgeScroll"},
      {kEdge, nullptr, +1, [](const Settings& s) { return !s.EdgeScroll; }, "EdgeScroll"},
      {kColourSafe, nullptr, -1, [](const Settings& s) { return s.ColourSafe; }, "ColourSafe"},
      {kFlashing, nullptr, +1, [](const Settings& s) { return s.ReduceFlashing; }, "ReduceFlashing"},
      {kFullscreen, nullptr, -1, [](const Settings& s) { return s.Fullscreen; }, "Fullscreen"},
  };
  const auto rows = Options();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index is kept for the trace, because several entries share a row and a step.
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << rows[c.row].Label << " step " << c.step);
    // Every other field holds something other than its default, so a stray write shows.
    Settings in;
    in.ScrollSpeed = 12;
    in.EdgeScroll = true;
    in.MusicVolume = 40;
    in.SFXVolume = 60;
    in.GameSpeed = 2;
    in.UIScale = 120;
    in.PlayerName = "Ana";
    in.PlayerKey = "key";
    in.ServerURL = "wss://example.invalid";
    in.PlayerTag = "7";
    // Set-up runs after the common values, so it overrides just the field it names.
    if (c.set) c.set(in);
    // (Cases without a set-up step from these values: scroll 12, size 120, effects 60.)
    const Settings out = rows[c.row].Change(in, c.step);
    EXPECT_TRUE(c.want(out));
    // A step held at a limit changes nothing, for example speed 3 stepped right; Diff is then
    // empty and this loop checks nothing, which is why the value has its own check above.
    for (const auto& f : Diff(in, out)) EXPECT_EQ(f, c.field);
  }
}

// A switch has no left or right, so all four pairs of directions must turn it over and back.
TEST(Options, TogglesFlipOnAnyStepAndTwoStepsRestore) {
  const auto rows = Options();
  for (Row r : {kEdge, kColourSafe, kFlashing, kFullscreen}) {
    // The first element names the pair type, which lets the others be plain braces.
    for (auto [a, b] : {std::pair{-1, -1}, {-1, +1}, {+1, -1}, {+1, +1}}) {
      const Settings in;
      const Settings once = rows[r].Change(in, a);
      // Comparing the shown text works for all four switches without naming their fields.
      EXPECT_NE(rows[r].Value(once), rows[r].Value(in)) << rows[r].Label;
      // Comparing whole records also proves that the two steps left the other fields as they were.
      EXPECT_EQ(rows[r].Change(once, b), in) << rows[r].Label;
    }
  }
}

}  // namespace
}  // namespace corv::settings
