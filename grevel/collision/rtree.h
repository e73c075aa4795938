// A three-dimensional R-tree with the quadratic split, indexing collision spaces by their boxes.
//
// Every node keeps an ordered list of entries; a leaf entry holds a space and the box the space
// had when it was inserted, an inner entry holds a child node and the union of the child's
// boxes. A search returns the spaces whose boxes overlap a given box, depth first, each node's
// entries in their stored order. Boxes only touching on a face, an edge or a corner do not
// overlap.
//
// The tree takes no lock: Tree wraps it with a mutex, and every user of the engine goes through
// that wrapper. Spaces are held by shared reference and compared by identity, so the same space
// inserted twice is held (and found) twice. A space must be deleted before its Location changes:
// deletion follows the boxes that contain the space's current Location.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "grevel/alg/floatgeom/floatgeom.h"

namespace grevel::collision {

struct Space;

class Rtree {
 public:
  struct Node;

  struct Entry {
    // In a leaf, the space's Location at insertion; in an inner node, the union of the child's
    // entries as last adjusted.
    floatgeom::Rect3 bb;
    std::unique_ptr<Node> child;  // inner nodes only
    std::shared_ptr<Space> obj;   // leaves only
  };

  struct Node {
    Node* parent = nullptr;  // never followed from the root
    bool leaf = true;
    std::vector<Entry> entries;
    int64_t level = 1;  // 1 for leaves; an inner node is one above its children

    // The union of all entries' boxes; only taken of a node with at least one entry.
    floatgeom::Rect3 BoundingBox() const;
  };

  // An empty tree: a root leaf with room for maxChildren entries.
  Rtree(int64_t minChildren, int64_t maxChildren);

  Rtree(Rtree&&) = default;
  Rtree& operator=(Rtree&&) = default;

  // The smallest group a split makes, and the count below which a node on a deletion's path is
  // taken out of its parent and put back whole (so a node may hold fewer).
  int64_t MinChildren;
  // The most entries a node holds; one more splits it.
  int64_t MaxChildren;

  // Adds the space under its current Location.
  void Insert(std::shared_ptr<Space> s);
  // Removes one occurrence of the space; false when it is not held under its current Location.
  bool Delete(const Space* s);
  // Every held space whose box overlaps bb, in search order.
  std::vector<std::shared_ptr<Space>> SearchIntersect(const floatgeom::Rect3& bb) const;
  // The same, appended to out.
  void SearchIntersectInto(const floatgeom::Rect3& bb, std::vector<std::shared_ptr<Space>>& out) const;

  int64_t Size() const { return size_; }
  // The level of the root; 1 while the root is a leaf.
  int64_t Height() const { return height_; }
  const Node& Root() const { return *root_; }

 private:
  void InsertEntry(Entry e, int64_t level);
  Node* ChooseNode(Node* n, const Entry& e, int64_t level) const;
  // Walks up from n after the box `added` went in below it, fixing the boxes on the way and
  // splitting what overflows; answers the root and, when the root itself split, its new half.
  std::pair<Node*, std::unique_ptr<Node>> AdjustTree(Node* n, std::unique_ptr<Node> nn,
                                                     const floatgeom::Rect3& added);
  std::unique_ptr<Node> Split(Node* n);
  void CondenseTree(Node* n);
  std::unique_ptr<Node> NewNode(bool leaf, int64_t level) const;

  std::unique_ptr<Node> root_;
  int64_t size_ = 0;
  int64_t height_ = 1;
};

}  // namespace grevel::collision
