/*
 * Pins the controls page to its exact wording and checks its build rows against the rail's menu.
 * Sections and rows are addressed by position, so inserting or moving one means updating the
 * indexes here; section 4 is the build section. The last test also runs the key texts of a whole
 * page through KeyCaps.
 */
#include "internal/engine/ui/controls.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/engine/ui/rail.h"

namespace corv::ui {
namespace {

using unit::Race;

// Lets the tests name a race by number, including 7, which must produce a page of the same shape
// as 0, 1 and 2.
Race R(int i) { return static_cast<Race>(i); }

// Turns the bindings into pairs, which can be compared with a literal list in one step.
std::vector<std::pair<std::string, std::string>> rows(const ControlSection& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Binding& b : s.Bindings) out.emplace_back(b.Keys, b.Action);
  return out;
}

TEST(Controls, SixSectionsForEveryFaction) {
  const std::vector<std::string> titles = {"Camera", "Selection",       "Control groups",
                                           "Orders", "Build and train", "Match"};
  // The 12 rows of the build section are the nine menu actions plus three fixed ones: structure
  // keys, rally point and sell.
  const std::vector<size_t> sizes = {6, 7, 3, 7, 12, 5};
  for (int r : {0, 1, 2, 7}) {
    const std::vector<ControlSection> got = Controls(R(r));
    // A wrong count ends the test here, before the loop uses the position to index titles and
    // sizes.
    ASSERT_EQ(got.size(), titles.size()) << "race " << r;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Title, titles[i]) << "race " << r;
      EXPECT_EQ(got[i].Bindings.size(), sizes[i]) << "race " << r << " " << titles[i];
      for (const Binding& b : got[i].Bindings) {
        EXPECT_FALSE(b.Keys.empty()) << titles[i];
        EXPECT_FALSE(b.Action.empty()) << titles[i];
      }
    }
    // The build rows are the faction's build menu, key for key, so the page never disagrees with
    // the keys the rail answers to.
    const std::vector<RailAction> menu = RailActions(R(r), building::BuildingType::EggSac, false);
    // Nine entries keep the loop below within the menu part of the twelve rows.
    ASSERT_EQ(menu.size(), 9u);
    for (size_t i = 0; i < menu.size(); ++i)
      EXPECT_EQ(got[4].Bindings[i].Keys, menu[i].Hotkey) << "race " << r;
  }
}

TEST(Controls, RivuzivaBuildAndTrainRows) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Rows stand in menu order, so the train row sits between two build rows. Q appears twice on
  // purpose: it trains from the menu and is also the first of the structure keys.
  EXPECT_EQ(rows(Controls(R(0))[4]),
            (Rows{
                {"C", "Build Egg Sac"},
                {"B", "Build Cocoon Cluster"},
                {"V", "Build Silk Mill"},
                {"T", "Build Venom Gland"},
                {"D", "Build Web Trap"},
                {"X", "Build Silk Extractor"},
                {"N", "Build Nerve Ganglion"},
                {"Q", "Train a Mite at your HQ"},
                {"G", "Build Spitter Nest"},
                {"Q W E R \xE2\x80\xA6", "Train or research, with a structure selected"},
                {"Right-click", "With a producer selected: set its rally point"},
                {"Delete twice", "Sell the selected structure"},
            }));
  // The other factions differ only in the menu rows.
  const std::vector<ControlSection> vav = Controls(R(2));
  EXPECT_EQ(vav[4].Bindings[3].Action, "Build R&D Bay");
  EXPECT_EQ(vav[4].Bindings[7].Action, "Train a Wrenchling at your HQ");
  EXPECT_EQ(Controls(R(1))[4].Bindings[8].Action, "Build Thymus");
}

TEST(Controls, FixedSectionsWordForWord) {
  // Any race would do, since only the build section depends on it. In the literals below, the
  // string is broken before the 9 because a hex escape takes all the hex digits that follow: \x939
  // would be read as one escape.
  const std::vector<ControlSection> got = Controls(R(1));
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // The control-group keys carry the en dash (U+2013), spelled out here as bytes.
  EXPECT_EQ(rows(got[2]), (Rows{
                              {"Ctrl + 0\xE2\x80\x93"
                               "9",
                               "Assign the selection to a group"},
                              {"0\xE2\x80\x93"
                               "9",
                               "Recall a group; twice to go to it"},
                              {"Shift + 0\xE2\x80\x93"
                               "9",
                               "Add a group to the selection"},
                          }));
  EXPECT_EQ(rows(got[5]), (Rows{
                              {"F1", "Tech tree and controls (Tab switches page)"},
                              {"Esc", "Cancel an order, then a queued unit, then the menu"},
                              {"F10", "Menu: pause, options, save, leave"},
                              {"F5", "Quicksave"},
                              {"F9", "Quickload (press twice)"},
                          }));
  // The longer sections are only sampled, at rows whose text is easy to get wrong.
  EXPECT_EQ(got[0].Bindings[3].Action, "Jump the camera there (hold and drag to sweep it)");
  EXPECT_EQ(got[1].Bindings[5].Keys, "Shift + .");
  EXPECT_EQ(got[3].Bindings[6].Keys, "Shift + order");
}

TEST(KeyCaps, SplitsKeyTexts) {
  struct Case {
    std::string keys;
    std::vector<std::string> want;
  } cases[] = {
      {"A + click", {"A", "click"}},
      {"Ctrl + 0\xE2\x80\x93"
       "9",
       {"Ctrl",
        "0\xE2\x80\x93"
        "9"}},
      {"Shift + .", {"Shift", "."}},
      {"F10", {"F10"}},
      {"Q W E R \xE2\x80\xA6", {"Q", "W", "E", "R", "\xE2\x80\xA6"}},
      {"Delete twice", {"Delete twice"}},
      {"Arrow keys", {"Arrow keys"}},
      {"Right-click", {"Right-click"}},
      {"", {""}},
      // " + " wins over plain spaces; runs of white space make one break.
      {"Ctrl + Shift + Z", {"Ctrl", "Shift", "Z"}},
      {"  Q   W\tE ", {"Q", "W", "E"}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCaps(c.keys), c.want) << "\"" << c.keys << "\"";
  // Every binding of the page splits into caps that are never empty.
  for (const ControlSection& s : Controls(R(0))) {
    // KeyCaps turns an empty text into one empty cap, so this also fails if a binding has no key
    // text.
    for (const Binding& b : s.Bindings) {
      for (const std::string& cap : KeyCaps(b.Keys)) EXPECT_FALSE(cap.empty()) << b.Keys;
    }
  }
}

}  // namespace
}  // namespace corv::ui
