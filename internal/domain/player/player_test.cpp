/*
 * Drives Player through its public calls, first on one thread and then on several at once. The
 * single-threaded tests read back whole sorted lists, so a lost, extra or repeated ID shows up,
 * and they check that selection and groups do not leak into each other. The last test lets two
 * writers, a toggler and three readers share one record. The readers count lists that mix two
 * states, and the count is judged after all threads have been joined.
 */
#include "internal/domain/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace corv::player {
namespace {

using IDs = std::vector<uint64_t>;

TEST(PlayerTest, NewRecordIsEmptyAndKeepsItsSlot) {
  auto p = New(3);
  EXPECT_EQ(p->ID, 3);
  EXPECT_TRUE(p->SelectedIDs().empty());
  EXPECT_EQ(p->SelectionCount(), 0);
  for (int g = 0; g < NumGroups; ++g) EXPECT_TRUE(p->GroupIDs(g).empty()) << g;
}

TEST(PlayerTest, SelectionOperations) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the record under
    // test comes in as the argument.
    void (*run)(Player&);
    IDs want;
  };
  const Case cases[] = {
      {"select keeps each ID once, sorted",
       [](Player& p) {
         // The temporary vector dies at the end of the statement, so the record must have copied
         // the IDs out of the span by then.
         p.Select(IDs{5, 3, 5});
       },
       {3, 5}},
      {"select replaces the old selection",
       [](Player& p) {
         p.Select(IDs{1, 2});
         p.Select(IDs{9});
       },
       {9}},
      {"select of nothing empties",
       [](Player& p) {
         p.Select(IDs{1, 2});
         p.Select(IDs{});
       },
       {}},
      {"toggle twice leaves it as it was",
       [](Player& p) {
         p.Select(IDs{4, 8});
         // 6 goes in and out again, 8 goes out and in again, so the round trip is checked from
         // both starting states.
         p.ToggleInSelection(6);
         p.ToggleInSelection(6);
         p.ToggleInSelection(8);
         p.ToggleInSelection(8);
       },
       {4, 8}},
      {"toggle removes a selected ID",
       [](Player& p) {
         p.Select(IDs{4, 8});
         p.ToggleInSelection(4);
       },
       {8}},
      {"add many after clear gives exactly the added IDs",
       [](Player& p) {
         p.Select(IDs{1, 2, 3});
         p.ClearSelection();
         // 2 was selected before the clear as well, but 1 or 3 in the result would mean that the
         // clear left something behind.
         p.AddManyToSelection(IDs{7, 2, 7});
       },
       {2, 7}},
      {"add many never removes",
       [](Player& p) {
         p.Select(IDs{1, 2});
         // 2 is already selected and has to stay, which sets adding apart from toggling.
         p.AddManyToSelection(IDs{2, 3});
         p.AddToSelection(1);
       },
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    // A fresh record per case keeps one case's selection out of the next.
    Player p(0);
    c.run(p);
    EXPECT_EQ(p.SelectedIDs(), c.want) << c.name;
    EXPECT_EQ(p.SelectionCount(), static_cast<int>(c.want.size())) << c.name;
    for (uint64_t id : c.want) EXPECT_TRUE(p.IsSelected(id)) << c.name << " " << id;
  }
}

TEST(PlayerTest, GroupNumbersOutsideZeroToNineNameNoGroup) {
  Player p(0);
  // Group g holds the single ID 100 + g, so a stray write of ID 1 below would show which group it
  // hit.
  for (int g = 0; g < NumGroups; ++g) p.AssignGroup(g, IDs{static_cast<uint64_t>(100 + g)});
  // 10 and -1 lie directly outside the valid range, 11 and -10 further out.
  for (int g : {10, -1, 11, -10}) {
    p.AssignGroup(g, IDs{1});
    EXPECT_TRUE(p.GroupIDs(g).empty()) << g;
    EXPECT_EQ(p.GroupSize(g), 0) << g;
  }
  // The out-of-range calls neither touched a real group nor left the lock taken.
  for (int g = 0; g < NumGroups; ++g) EXPECT_EQ(p.GroupIDs(g), IDs{static_cast<uint64_t>(100 + g)}) << g;
  // An empty list is a valid assignment: it replaces 103, the group's only ID.
  p.AssignGroup(3, IDs{});
  EXPECT_TRUE(p.GroupIDs(3).empty());
}

TEST(PlayerTest, AssignGroupReplacesAndSortsWithoutTouchingSelection) {
  Player p(0);
  p.Select(IDs{1});
  p.AssignGroup(2, IDs{30, 10, 20, 10});
  EXPECT_EQ(p.GroupIDs(2), (IDs{10, 20, 30}));
  EXPECT_EQ(p.GroupSize(2), 3);
  p.AssignGroup(2, IDs{5});
  EXPECT_EQ(p.GroupIDs(2), IDs{5});
  EXPECT_EQ(p.SelectedIDs(), IDs{1});
}

TEST(PlayerTest, PruneGroupsKeepsOnlyLiveIDsAndLeavesSelection) {
  Player p(0);
  p.Select(IDs{1, 2, 3});
  p.AssignGroup(0, IDs{1, 2, 3});
  p.AssignGroup(9, IDs{3, 4});
  // With 2 and 3 live, group 0 loses 1 and group 9 loses 4. The selection still holds 1
  // afterwards, since pruning works on groups alone.
  p.PruneGroups({2, 3});
  EXPECT_EQ(p.GroupIDs(0), (IDs{2, 3}));
  EXPECT_EQ(p.GroupIDs(9), IDs{3});
  EXPECT_EQ(p.SelectedIDs(), (IDs{1, 2, 3}));

  // An empty live set means that no unit is left, so it drains all the groups; it does not mean
  // "nothing to do".
  p.PruneGroups({});
  for (int g = 0; g < NumGroups; ++g) EXPECT_TRUE(p.GroupIDs(g).empty()) << g;
  EXPECT_EQ(p.SelectedIDs(), (IDs{1, 2, 3}));
}

TEST(PlayerTest, HandedOutListsAreCopies) {
  Player p(0);
  p.Select(IDs{1, 2});
  p.AssignGroup(1, IDs{5});
  IDs sel = p.SelectedIDs();
  IDs grp = p.GroupIDs(1);
  p.ClearSelection();
  p.PruneGroups({});
  EXPECT_EQ(sel, (IDs{1, 2}));
  EXPECT_EQ(grp, IDs{5});
}

// The input handler's tasks change the selection and groups while the HUD reads them each frame. Every read
// must see one whole state: a Select of a block of IDs is never seen half done.
TEST(PlayerTest, ConcurrentReadersAndWritersSeeWholeStates) {
  Player p(0);
  constexpr int kBlock = 16;
  constexpr int kRounds = 2000;
  // Builds kBlock consecutive IDs: base 300 gives 300 to 315.
  auto block = [](uint64_t base) {
    IDs ids;
    for (int i = 0; i < kBlock; ++i) ids.push_back(base + i);
    return ids;
  };
  // A whole state: empty, or kBlock consecutive IDs starting at a multiple of 100 (plus the toggled ID 1).
  auto whole = [](IDs ids) {
    // The toggler may have put 1 into the selection at any moment. No block contains 1, so
    // dropping it from this by-value copy hides no tearing.
    std::erase(ids, 1u);
    if (ids.empty()) return true;
    if (ids.size() != kBlock || ids.front() % 100 != 0) return false;
    for (size_t i = 1; i < ids.size(); ++i) {
      if (ids[i] != ids[0] + i) return false;
    }
    return true;
  };

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        // The two writers never share a base: writer 0 uses 100, 300, 500 and so on, writer 1 uses
        // 200, 400, 600. A list mixed from two blocks therefore fails the check for consecutive
        // IDs.
        IDs ids = block(static_cast<uint64_t>((r * 2 + w + 1) * 100));
        p.Select(ids);
        p.AssignGroup(r % NumGroups, ids);
        if (r % 7 == 0) p.ClearSelection();
        if (r % 13 == 0) p.PruneGroups({});
      }
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) p.ToggleInSelection(1);
  });
  for (int rd = 0; rd < 3; ++rd) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        IDs sel = p.SelectedIDs();
        // Readers only count here; the single assertion waits until the threads are done.
        if (!whole(sel)) torn.fetch_add(1);
        for (int g = 0; g < NumGroups; ++g) {
          if (!whole(p.GroupIDs(g))) torn.fetch_add(1);
          p.GroupSize(g);
        }
        p.IsSelected(100);
        p.SelectionCount();
      }
    });
  }
  // Threads 0 to 2 are the writers and the toggler, which end by themselves. The readers loop
  // until stop is set, so joining them before that would hang the test.
  for (int i = 0; i < 3; ++i) threads[i].join();
  stop.store(true);
  for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace corv::player
