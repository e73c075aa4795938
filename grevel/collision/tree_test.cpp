/*
 * Tests the space constructors, the tree's operations and the caller ID of a Phase. Apart from the
 * shared tree case, which takes its spaces out again, the tree cases work on a local Tree. One
 * case runs searches against three moving threads to check that a move is a single step.
 */
#include "grevel/collision/tree.h"

#include "grevel/collision/on_collision.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace grevel::collision {
namespace {

using floatgeom::Rect3;

TEST(Space, ConstructorsPlaceTheBoxBetweenZZeroAndOne) {
  struct Case {
    const char* name;
    std::shared_ptr<Space> s;
    Rect3 box;
    Label label;
    CallerID cid;
    int64_t type;
  };
  // A negative size turns the box round: x 10 with width -4 spans 6 to 10, so X() answers 6, not
  // 10. The last column tells labeled spaces (0) from full ones (1).
  const Case cases[] = {
      {"labeled, zero size", NewLabeledSpace(5, 5, 0, 0, 3), {{5, 5, 0}, {6, 6, 1}}, 3, 0, 0},
      {"full, negative width", NewFullSpace(10, 10, -4, 3, 7, 9), {{6, 10, 0}, {10, 13, 1}}, 7, 9, 1},
      {"unassigned", NewUnassignedSpace(1, 2, 3, 4), {{1, 2, 0}, {4, 6, 1}}, -1, 0, 0},
      {"plain, negative height", NewSpace(0, 0, 2, -2, 4), {{0, -2, 0}, {2, 0, 1}}, -1, 4, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.s->Location, c.box) << c.name;
    EXPECT_EQ(c.s->Label, c.label) << c.name;
    EXPECT_EQ(c.s->CID, c.cid) << c.name;
    EXPECT_EQ(c.s->Type, c.type) << c.name;
    EXPECT_EQ(c.s->X(), c.box.Min.X()) << c.name;
    EXPECT_EQ(c.s->Y(), c.box.Min.Y()) << c.name;
  }
}

TEST(Tree, HitsLeaveOutTheSpaceItselfAndTouchingNeighbours) {
  Tree t;
  // sp covers 10 to 20 on both axes, so face, starting at x 20, and edge, ending at (10, 10),
  // touch it without overlapping.
  auto sp = NewUnassignedSpace(10, 10, 10, 10);
  auto a = NewUnassignedSpace(5, 5, 10, 10);      // overlaps
  auto b = NewUnassignedSpace(15, 15, 1, 1);      // inside
  auto c = NewUnassignedSpace(19, 19, 5, 5);      // overlaps a corner
  auto face = NewUnassignedSpace(20, 10, 5, 10);  // shares the right face
  auto edge = NewUnassignedSpace(0, 0, 10, 10);   // shares only a corner edge
  t.Add(a, sp, b, c, face, edge);

  // Search order is a, sp, b, c; sp's place goes to the last element.
  std::vector<std::shared_ptr<Space>> want = {a, c, b};
  EXPECT_EQ(t.Hits(sp), want);

  // A space that is not held sees everything that overlaps it.
  auto outside = NewUnassignedSpace(10, 10, 10, 10);
  // outside has the same box as sp but is another object, so nothing is taken out and sp itself
  // appears.
  std::vector<std::shared_ptr<Space>> all = {a, sp, b, c};
  EXPECT_EQ(t.Hits(outside), all);

  // Only one occurrence of a space held twice is taken out.
  t.Add(sp);
  auto hits = t.Hits(sp);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), sp), 1);
  EXPECT_TRUE(t.Hits(nullptr).empty());
}

TEST(Tree, RemoveCountsOnlyWhatWasHeld) {
  Tree t;
  auto held = NewUnassignedSpace(0, 0, 1, 1);
  // Same box as held but a different object: removal goes by identity, so this one does not count.
  auto stranger = NewUnassignedSpace(0, 0, 1, 1);
  t.Add(held, nullptr);
  EXPECT_EQ(t.Size(), 1);
  EXPECT_EQ(t.Remove(held, std::shared_ptr<Space>(), stranger), 1);
  EXPECT_EQ(t.Size(), 0);
  EXPECT_EQ(t.Remove(held), 0);
}

TEST(Tree, UpdateSpaceMovesHeldSpacesAndRefusesOthers) {
  Tree t;
  auto s = NewUnassignedSpace(0, 0, 1, 1);
  t.Add(s);
  ASSERT_TRUE(t.UpdateSpace(s, 100, 100, 0, 0).ok());
  EXPECT_EQ(s->Location, (Rect3{{100, 100, 0}, {101, 101, 1}}));
  EXPECT_TRUE(t.SearchIntersect(NewRect(0, 0, 1, 1)).empty());
  EXPECT_EQ(t.SearchIntersect(NewRect(100, 100, 1, 1)).size(), 1u);
  EXPECT_EQ(t.Size(), 1);

  auto never = NewUnassignedSpace(3, 3, 1, 1);
  Rect3 before = never->Location;
  auto r = t.UpdateSpace(never, 50, 50, 2, 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "Space was not found");
  EXPECT_EQ(never->Location, before);
  EXPECT_EQ(t.Size(), 1);

  auto nil = t.UpdateSpaceRect(nullptr, before);
  ASSERT_FALSE(nil.ok());
  EXPECT_EQ(nil.error().Message(), "s cannot be nil");
}

TEST(Tree, ClearEmptiesTheTreeButKeepsItUsable) {
  Tree t;
  auto a = NewUnassignedSpace(0, 0, 1, 1);
  auto b = NewUnassignedSpace(0.5, 0.5, 1, 1);
  // A hundred entries exceed the 40 a node may hold, so Clear meets a tree of more than one node.
  for (int i = 0; i < 100; i++) t.Add(NewUnassignedSpace(i, i, 1, 1));
  t.Add(a, b);
  t.Clear();
  EXPECT_EQ(t.Size(), 0);
  EXPECT_TRUE(t.Hits(a).empty());
  EXPECT_EQ(a->Location, (Rect3{{0, 0, 0}, {1, 1, 1}}));  // the space itself is untouched
  EXPECT_EQ(t.Remove(a), 0);
  EXPECT_FALSE(t.UpdateSpace(a, 1, 1, 1, 1).ok());
  t.Add(a, b);
  EXPECT_EQ(t.Size(), 2);
  EXPECT_EQ(t.Hits(a), std::vector<std::shared_ptr<Space>>{b});
}

TEST(Tree, MouseProbeIsATenthOfAPixelAndDeepInZ) {
  auto probe = NewMouseProbe(40, 30);
  EXPECT_EQ(probe->Location, (Rect3{{40, 30, 0}, {40.1, 30.1, 1000}}));
  EXPECT_EQ(probe->Label, -1);

  Tree t;
  auto flat = NewUnassignedSpace(40.05, 30.05, 5, 5);
  auto raised = NewUnassignedSpace(35, 25, 10, 10);
  raised->Location.Min[2] = 500;
  raised->Location.Max[2] = 501;
  auto beside = NewUnassignedSpace(40.1, 30, 5, 5);  // starts where the probe ends
  auto above = NewUnassignedSpace(35, 25, 10, 10);
  above->Location.Min[2] = 1000;
  above->Location.Max[2] = 1001;
  // Touching does not count as overlap in z either: above begins at 1000, where the probe ends,
  // and is missed, while raised at 500 is met.
  t.Add(flat, raised, beside, above);
  std::vector<std::shared_ptr<Space>> want = {flat, raised};
  EXPECT_EQ(t.Hits(probe), want);
}

TEST(Tree, SearchesNeverSeeASpaceHalfMoved) {
  Tree t;
  constexpr int kSpaces = 200;
  std::vector<std::shared_ptr<Space>> spaces;
  for (int i = 0; i < kSpaces; i++) {
    // Lays the spaces out in 20 columns and 10 rows, 10 apart: i = 25 lands at (50, 10).
    spaces.push_back(NewUnassignedSpace(i % 20 * 10, i / 20 * 10, 5, 5));
    t.Add(spaces.back());
  }
  // Moves go to coordinates below 900 with size 5, so the spaces stay inside this box and a search
  // must find all 200.
  const Rect3 everywhere{{-1, -1, -1}, {1000, 1000, 2}};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      // A count below 200 would mean the search ran between the delete and the insert of a move.
      if (t.SearchIntersect(everywhere).size() != kSpaces) wrong++;
      if (t.Size() != kSpaces) wrong++;
    }
  });
  std::vector<std::thread> movers;
  for (int m = 0; m < 3; m++) {
    movers.emplace_back([&, m] {
      std::mt19937 rng(static_cast<uint32_t>(m));
      for (int i = 0; i < 3000; i++) {
        auto& s = spaces[rng() % kSpaces];
        EXPECT_TRUE(t.UpdateSpace(s, rng() % 900, rng() % 900, 5, 5).ok());
      }
    });
  }
  for (auto& th : movers) th.join();
  // Set after the movers are joined, so the reader keeps searching for as long as spaces move.
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(t.Size(), kSpaces);
}

TEST(Tree, SharedTreeIsOneTree) {
  auto s = NewUnassignedSpace(-5000, -5000, 1, 1);
  auto o = NewUnassignedSpace(-5000, -5000, 1, 1);
  SharedTree().Add(s, o);
  EXPECT_EQ(Hits(s), std::vector<std::shared_ptr<Space>>{o});
  // The shared tree lasts for the whole process, so the spaces are taken out again for later
  // tests.
  EXPECT_EQ(SharedTree().Remove(s, o), 2);
}

TEST(Phase, CallerIDComesFromTheSpace) {
  Phase empty;
  // With no space set, the ID falls back to 0, the value for no entity.
  EXPECT_EQ(empty.CID(), 0);
  Phase p;
  p.OnCollisionS = NewSpace(0, 0, 1, 1, 42);
  EXPECT_EQ(p.CID(), 42);
}

}  // namespace
}  // namespace grevel::collision
