// Collision trees: an R-tree of spaces behind a mutex.
//
// The engine keeps two for the whole run, the collision tree (SharedTree here) and the mouse
// tree. Entities put their spaces into one of them, the window probes the mouse tree under the
// pointer, and the scene loop clears both at every scene end.
//
// Every operation holds the mutex for its whole run; UpdateSpaceRect deletes, moves and inserts
// again within one holding, so no search ever sees a space half moved. Lock and Unlock are the
// mutex itself: a caller holding it may work on RTree() directly, and calls none of the tree's
// own operations until it lets go.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "grevel/alg/floatgeom/floatgeom.h"
#include "grevel/collision/rtree.h"
#include "grevel/collision/space.h"

namespace grevel::collision {

class Tree {
 public:
  // An empty tree with groups of 20 to 40 entries per node.
  Tree();

  // Inserts each space in order under its current Location, skipping null ones.
  template <typename... Ps>
  requires(std::convertible_to<Ps, const std::shared_ptr<Space>&>&&...) void Add(const Ps&... spaces) {
    std::scoped_lock lock(mu_);
    (AddLocked(spaces), ...);
  }
  // Deletes each space in order, skipping null ones; answers how many deletions succeeded.
  template <typename... Ps>
  requires(std::convertible_to<Ps, const std::shared_ptr<Space>&>&&...) int64_t Remove(const Ps&... spaces) {
    std::scoped_lock lock(mu_);
    int64_t removed = 0;
    ((removed += RemoveLocked(spaces) ? 1 : 0), ...);
    return removed;
  }

  // Moves s to the box NewRect makes of (x, y, w, h).
  base::Result<void> UpdateSpace(const std::shared_ptr<Space>& s, double x, double y, double w, double h);
  // Moves s to bb. A null s fails with the engine's NilInput error for "s"; a space this tree
  // does not hold (under its current Location) fails with NotFound for "Space" and keeps its
  // Location.
  base::Result<void> UpdateSpaceRect(const std::shared_ptr<Space>& s, const floatgeom::Rect3& bb);

  // Every held space whose box overlaps sp's Location, in search order, with sp itself taken
  // out: its last occurrence is swapped with the final element and the list shortened by one.
  std::vector<std::shared_ptr<Space>> Hits(const std::shared_ptr<Space>& sp);

  // Empties the tree; the spaces themselves are not touched.
  void Clear();

  std::vector<std::shared_ptr<Space>> SearchIntersect(const floatgeom::Rect3& bb);
  int64_t Size();

  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }
  // The R-tree itself, for a caller that holds the lock.
  Rtree& RTree() { return rtree_; }

 private:
  void AddLocked(const std::shared_ptr<Space>& s);
  bool RemoveLocked(const std::shared_ptr<Space>& s);

  Rtree rtree_;
  std::mutex mu_;
};

// The engine's shared collision tree, made at start and kept for the whole run.
Tree& SharedTree();

// Hits on the shared collision tree.
std::vector<std::shared_ptr<Space>> Hits(const std::shared_ptr<Space>& sp);

// The space the mouse probes the mouse tree with: 0.1 by 0.1 at the pointer, reaching from z 0
// to 1000 so it meets every space whose z range overlaps that.
std::shared_ptr<Space> NewMouseProbe(double x, double y);

}  // namespace grevel::collision
