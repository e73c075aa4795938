#include "grevel/collision/rtree.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "grevel/collision/space.h"

namespace grevel::collision {
namespace {

using floatgeom::Point3;
using floatgeom::Rect3;
using Node = Rtree::Node;

std::shared_ptr<Space> At(double x, double y, double w = 1, double h = 1) {
  return NewUnassignedSpace(x, y, w, h);
}

// Spaces on a row, one unit apart so none overlaps another.
std::vector<std::shared_ptr<Space>> Row(int n) {
  std::vector<std::shared_ptr<Space>> out;
  for (int i = 0; i < n; i++) out.push_back(At(2.0 * i, 0));
  return out;
}

std::vector<const Space*> Ptrs(const std::vector<std::shared_ptr<Space>>& v) {
  std::vector<const Space*> out;
  for (const auto& s : v) out.push_back(s.get());
  std::sort(out.begin(), out.end());
  return out;
}

// Walks the whole tree and checks what every operation must keep: levels step down by one to
// leaves at level 1, parents point back, inner boxes are exactly the union of their child's
// boxes, leaves hold spaces and inner entries hold nodes, and no node overflows. Returns the
// number of spaces held.
int64_t CheckNode(const Rtree& t, const Node& n, const Node* parent) {
  int64_t spaces = 0;
  EXPECT_EQ(n.leaf, n.level == 1);
  if (parent != nullptr) {
    EXPECT_EQ(n.parent, parent);
  }
  EXPECT_LE(static_cast<int64_t>(n.entries.size()), t.MaxChildren);
  if (parent != nullptr) {
    EXPECT_FALSE(n.entries.empty()) << "empty non-root node";
  }
  for (const auto& e : n.entries) {
    if (n.leaf) {
      EXPECT_TRUE(e.obj != nullptr);
      EXPECT_TRUE(e.child == nullptr);
      spaces++;
    } else {
      EXPECT_TRUE(e.obj == nullptr);
      if (e.child == nullptr) {
        ADD_FAILURE() << "inner entry without a child";
        continue;
      }
      EXPECT_EQ(e.child->level, n.level - 1);
      EXPECT_EQ(e.bb, e.child->BoundingBox());
      spaces += CheckNode(t, *e.child, &n);
    }
  }
  return spaces;
}

void CheckTree(const Rtree& t) {
  EXPECT_EQ(t.Height(), t.Root().level);
  EXPECT_EQ(CheckNode(t, t.Root(), nullptr), t.Size());
}

TEST(Rtree, RootSplitsAtFortyOneEntries) {
  Rtree t(20, 40);
  auto spaces = Row(41);
  for (int i = 0; i < 40; i++) t.Insert(spaces[static_cast<size_t>(i)]);
  EXPECT_TRUE(t.Root().leaf);
  EXPECT_EQ(t.Height(), 1);
  EXPECT_EQ(t.Root().entries.size(), 40u);

  t.Insert(spaces[40]);
  const Node& root = t.Root();
  EXPECT_FALSE(root.leaf);
  EXPECT_EQ(root.level, 2);
  EXPECT_EQ(t.Height(), 2);
  EXPECT_EQ(t.Size(), 41);
  ASSERT_EQ(root.entries.size(), 2u);
  for (const auto& e : root.entries) {
    EXPECT_TRUE(e.child->leaf);
    EXPECT_GE(e.child->entries.size(), 20u);
  }
  CheckTree(t);
  EXPECT_EQ(Ptrs(t.SearchIntersect(Rect3{{-1, -1, -1}, {100, 100, 100}})), Ptrs(spaces));
}

TEST(Rtree, SplitSeedsAreTheFirstTwoWhenNoPairWastesSpace) {
  // Identical unit boxes: every pair wastes exactly -1, which never beats the starting -1.
  Rtree t(20, 40);
  std::vector<std::shared_ptr<Space>> spaces;
  for (int i = 0; i < 41; i++) {
    spaces.push_back(At(0, 0));
    t.Insert(spaces.back());
  }
  ASSERT_EQ(t.Root().entries.size(), 2u);
  EXPECT_EQ(t.Root().entries[0].child->entries[0].obj, spaces[0]);
  EXPECT_EQ(t.Root().entries[1].child->entries[0].obj, spaces[1]);
  CheckTree(t);
}

TEST(Rtree, SplitSeedsAreThePairThatWastesMost) {
  // Two far corners waste the most space together; they seed the two halves and pull their
  // neighbours with them.
  Rtree t(20, 40);
  std::vector<std::shared_ptr<Space>> spaces;
  for (int i = 0; i < 20; i++) spaces.push_back(At(0.5 * i, 0, 0.25, 1));
  for (int i = 0; i < 21; i++) spaces.push_back(At(1000 + 0.5 * i, 1000, 0.25, 1));
  for (auto& s : spaces) t.Insert(s);
  ASSERT_EQ(t.Root().entries.size(), 2u);
  const Node& left = *t.Root().entries[0].child;
  const Node& right = *t.Root().entries[1].child;
  EXPECT_EQ(left.entries[0].obj, spaces[0]);
  EXPECT_EQ(right.entries[0].obj, spaces[40]);
  EXPECT_EQ(left.entries.size(), 20u);
  EXPECT_EQ(right.entries.size(), 21u);
  for (const auto& e : left.entries) EXPECT_LT(e.bb.Min.X(), 100);
  CheckTree(t);
}

TEST(Rtree, SearchNeedsPositiveOverlap) {
  Rtree t(20, 40);
  auto s = At(10, 10, 10, 10);  // (10,10,0)-(20,20,1)
  t.Insert(s);
  struct Case {
    const char* name;
    Rect3 probe;
    size_t want;
  };
  const Case cases[] = {
      {"face left", {{5, 10, 0}, {10, 20, 1}}, 0},
      {"face below", {{10, 20, 0}, {20, 30, 1}}, 0},
      {"face above in z", {{10, 10, 1}, {20, 20, 2}}, 0},
      {"corner", {{20, 20, 1}, {21, 21, 2}}, 0},
      {"overlap by a hair", {{19.999, 19.999, 0.999}, {30, 30, 2}}, 1},
      {"inside", {{15, 15, 0.25}, {15.1, 15.1, 0.5}}, 1},
      {"around", {{0, 0, -5}, {100, 100, 5}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(t.SearchIntersect(c.probe).size(), c.want) << c.name;
}

TEST(Rtree, SpaceInsertedTwiceIsHeldTwice) {
  Rtree t(20, 40);
  auto s = At(0, 0);
  t.Insert(s);
  t.Insert(s);
  EXPECT_EQ(t.Size(), 2);
  EXPECT_EQ(t.SearchIntersect(s->Location).size(), 2u);
  EXPECT_TRUE(t.Delete(s.get()));
  EXPECT_EQ(t.SearchIntersect(s->Location).size(), 1u);
  EXPECT_TRUE(t.Delete(s.get()));
  EXPECT_FALSE(t.Delete(s.get()));
  EXPECT_EQ(t.Size(), 0);
}

TEST(Rtree, MovedSpaceIsNotFoundByDelete) {
  Rtree t(20, 40);
  auto spaces = Row(100);
  for (auto& s : spaces) t.Insert(s);
  auto moved = spaces[7];
  Rect3 old = moved->Location;
  moved->Location = NewRect(5000, 5000, 1, 1);
  EXPECT_FALSE(t.Delete(moved.get()));
  EXPECT_EQ(t.Size(), 100);
  // Still stored, and found, under the box it had when inserted.
  auto found = t.SearchIntersect(old);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], moved);
  moved->Location = old;
  EXPECT_TRUE(t.Delete(moved.get()));
  CheckTree(t);
}

TEST(Rtree, DeleteOfSomethingNeverHeldChangesNothing) {
  Rtree t(20, 40);
  auto spaces = Row(50);
  for (auto& s : spaces) t.Insert(s);
  auto stranger = At(0, 0);  // same box as spaces[0], different space
  EXPECT_FALSE(t.Delete(stranger.get()));
  EXPECT_FALSE(t.Delete(nullptr));
  EXPECT_EQ(t.Size(), 50);
  CheckTree(t);
}

TEST(Rtree, UnderfullLeafGoesBackWholeAndTheLastChildBecomesRoot) {
  Rtree t(20, 40);
  std::vector<std::shared_ptr<Space>> left, right;
  for (int i = 0; i < 20; i++) left.push_back(At(0.5 * i, 0, 0.25, 1));
  for (int i = 0; i < 21; i++) right.push_back(At(1000 + 0.5 * i, 1000, 0.25, 1));
  for (auto& s : left) t.Insert(s);
  for (auto& s : right) t.Insert(s);
  ASSERT_EQ(t.Root().entries.size(), 2u);
  const Node* leftLeaf = t.Root().entries[0].child.get();
  const Node* rightLeaf = t.Root().entries[1].child.get();
  ASSERT_EQ(leftLeaf->entries.size(), 20u);

  // 19 entries: the leaf leaves its parent and goes back whole, the same node, appended after
  // its sibling at level 2.
  ASSERT_TRUE(t.Delete(left[3].get()));
  ASSERT_EQ(t.Root().entries.size(), 2u);
  EXPECT_EQ(t.Root().entries[0].child.get(), rightLeaf);
  EXPECT_EQ(t.Root().entries[1].child.get(), leftLeaf);
  EXPECT_EQ(leftLeaf->entries.size(), 19u);
  EXPECT_EQ(t.Height(), 2);
  CheckTree(t);

  // Emptying the leaf drops it; the root is left with one child, which becomes the root.
  for (size_t i = 0; i < left.size(); i++) {
    if (i == 3) continue;
    ASSERT_TRUE(t.Delete(left[i].get()));
    CheckTree(t);
  }
  EXPECT_EQ(&t.Root(), rightLeaf);
  EXPECT_TRUE(t.Root().leaf);
  EXPECT_EQ(t.Height(), 1);
  EXPECT_EQ(t.Size(), 21);
}

TEST(Rtree, OrphanedSubtreeKeepsItsSpacesWithoutGrowingSize) {
  // A small fan-out makes a tall tree with few spaces, so inner nodes get orphaned as well.
  Rtree t(2, 4);
  auto spaces = Row(64);
  for (auto& s : spaces) t.Insert(s);
  EXPECT_GE(t.Height(), 3);
  CheckTree(t);
  for (size_t i = 0; i < spaces.size(); i += 2) {
    ASSERT_TRUE(t.Delete(spaces[i].get()));
    CheckTree(t);
  }
  EXPECT_EQ(t.Size(), 32);
  std::vector<std::shared_ptr<Space>> odd;
  for (size_t i = 1; i < spaces.size(); i += 2) odd.push_back(spaces[i]);
  EXPECT_EQ(Ptrs(t.SearchIntersect(Rect3{{-10, -10, -10}, {1000, 10, 10}})), Ptrs(odd));
}

TEST(Rtree, HugeBoxesWhoseVolumesOverflowStillInsertAndDelete) {
  Rtree t(20, 40);
  std::vector<std::shared_ptr<Space>> spaces;
  for (int i = 0; i < 200; i++) {
    double x = (i % 2 ? 1e200 : -1e200) * (i + 1);
    spaces.push_back(NewUnassignedSpace(x, -1e300, 1e300, 1e300));
    t.Insert(spaces.back());
  }
  EXPECT_EQ(t.Size(), 200);
  EXPECT_GE(t.Height(), 2);
  for (auto& s : spaces) EXPECT_TRUE(t.Delete(s.get()));
  EXPECT_EQ(t.Size(), 0);
}

TEST(Rtree, RootThatLosesItsLastChildStillTakesBackDeeperOrphans) {
  // With a fan-out of 2..3, this sequence reaches a delete after which the root's only child is
  // dropped while a leaf from further down is waiting to go back in: there is no child left to
  // descend through. Every space must still be held and found afterwards.
  Rtree t(2, 3);
  std::mt19937 rng(296);
  std::vector<std::shared_ptr<Space>> held;
  for (int op = 0; op < 400; op++) {
    if (rng() % 2 || held.empty()) {
      double x = rng() % 50;
      double y = rng() % 50;
      held.push_back(NewUnassignedSpace(x, y, 1, 1));
      t.Insert(held.back());
    } else {
      size_t i = rng() % held.size();
      ASSERT_TRUE(t.Delete(held[i].get())) << "op " << op;
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      CheckTree(t);
      ASSERT_FALSE(HasFailure()) << "op " << op;
    }
  }
  EXPECT_EQ(Ptrs(t.SearchIntersect(Rect3{{-1, -1, -1}, {100, 100, 100}})), Ptrs(held));
}

// Inserts, deletes and moves checked against a plain list, with every search compared as a
// multiset and the structure checked as it goes.
void Differential(int64_t minChildren, int64_t maxChildren, uint32_t seed) {
  Rtree t(minChildren, maxChildren);
  std::vector<std::shared_ptr<Space>> held;  // a space appears once per time it is held
  std::mt19937 rng(seed);
  auto coord = [&] { return static_cast<double>(rng() % 200); };    // a coarse grid: many faces touch
  auto size = [&] { return static_cast<double>(rng() % 12) - 2; };  // -2..9, zero becomes 1
  auto strict = [](const Rect3& a, const Rect3& b) {
    for (int i = 0; i < 3; i++) {
      if (!(a.Min[i] < b.Max[i] && a.Max[i] > b.Min[i])) return false;
    }
    return true;
  };

  for (int op = 0; op < 10000; op++) {
    uint32_t kind = rng() % 10;
    if (kind < 4 || held.empty()) {
      auto s = NewUnassignedSpace(coord(), coord(), size(), size());
      t.Insert(s);
      held.push_back(s);
      if (rng() % 20 == 0) {  // now and then the same space a second time
        t.Insert(s);
        held.push_back(s);
      }
    } else if (kind < 7) {
      size_t i = rng() % held.size();
      ASSERT_TRUE(t.Delete(held[i].get())) << "op " << op;
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (kind < 9) {
      // A move: out under the old box, in under the new one. A space held twice stays put, as
      // its other entry would keep the old box.
      size_t i = rng() % held.size();
      auto s = held[i];
      if (std::count(held.begin(), held.end(), s) > 1) continue;
      ASSERT_TRUE(t.Delete(s.get())) << "op " << op;
      s->Location = NewRect(coord(), coord(), size(), size());
      t.Insert(s);
    } else {
      auto stranger = NewUnassignedSpace(coord(), coord(), 1, 1);
      ASSERT_FALSE(t.Delete(stranger.get()));
    }
    ASSERT_EQ(t.Size(), static_cast<int64_t>(held.size()));

    Rect3 probe = rng() % 2 ? NewRect(coord(), coord(), size() * 3, size() * 3)
                            : Rect3{{coord(), coord(), 0}, {0, 0, 1000}};
    probe.Max = probe.Max.GreaterOf(probe.Min);
    std::vector<std::shared_ptr<Space>> want;
    for (const auto& s : held) {
      if (strict(s->Location, probe)) want.push_back(s);
    }
    ASSERT_EQ(Ptrs(t.SearchIntersect(probe)), Ptrs(want)) << "op " << op;
    if (op % 97 == 0) {
      CheckTree(t);
      if (::testing::Test::HasFailure()) return;
    }
  }
  CheckTree(t);
  // Drain: every held space comes out, and the tree ends as an empty leaf.
  std::shuffle(held.begin(), held.end(), rng);
  for (const auto& s : held) ASSERT_TRUE(t.Delete(s.get()));
  EXPECT_EQ(t.Size(), 0);
  EXPECT_TRUE(t.Root().leaf);
  EXPECT_TRUE(t.Root().entries.empty());
  EXPECT_EQ(t.Height(), 1);
}

TEST(Rtree, MatchesBruteForceOverRandomInsertsDeletesAndMoves) {
  struct Case {
    int64_t min, max;
    uint32_t seed;
  };
  const Case cases[] = {{20, 40, 1}, {20, 40, 2}, {2, 3, 3}, {2, 4, 4}, {3, 6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fan-out " << c.min << ".." << c.max << " seed " << c.seed);
    Differential(c.min, c.max, c.seed);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace grevel::collision
