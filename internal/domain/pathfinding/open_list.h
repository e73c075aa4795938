// The priority queue of the path searches.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace corv::pathfinding::detail {

// One entry: its priority, its cell and a note of the search that pushed it (A* numbers its
// pushes to tell an overtaken entry from the current one; the flow fill keeps the cell's bordered
// index there).
struct OpenItem {
  double pri = 0;
  int32_t idx = 0;
  int32_t tag = 0;

  // The priority's bits. Priorities are never negative (path costs plus a distance estimate),
  // and for such values, +inf included, the bits taken as an integer order exactly as the
  // values do; integer comparisons keep the heap's hot loops short.
  uint64_t Key() const { return std::bit_cast<uint64_t>(pri); }
};

// A binary min-heap on pri with fixed tie rules, so equal priorities always pop in the same
// order: an item moves up only past a parent with a strictly greater priority; moving down, the
// item keeps its place on a tie with a child and the left child wins a tie with the right.
// The storage is kept between searches, so a warmed-up heap never allocates.
class OpenList {
 public:
  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

  void Push(OpenItem item) {
    assert(!std::signbit(item.pri) && !std::isnan(item.pri));
    if (size_ == items_.size()) items_.resize(std::max<size_t>(64, 2 * size_));
    OpenItem* a = items_.data();
    size_t i = size_++;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(a[parent].Key() > item.Key())) break;
      a[i] = a[parent];
      i = parent;
    }
    a[i] = item;
  }

  // Removes and returns the root. Never called on an empty list.
  OpenItem Pop() {
    OpenItem* a = items_.data();
    const OpenItem root = a[0];
    const size_t n = --size_;
    if (n == 0) return root;
    const OpenItem item = a[n];
    // The freed last slot becomes a sentinel that never beats a left child, so the descent needs
    // no check for a missing right child.
    a[n].pri = std::numeric_limits<double>::infinity();

    // The rule: the last item goes to the root and moves down while a child has a strictly
    // smaller priority, to the smaller child, the left one on a tie. Done bottom-up, which lands
    // every item in the same place with fewer comparisons: first the hole left by the root
    // follows the smaller children (left on a tie) down to the bottom, then the item rises from
    // there past every moved child whose priority is not below its own (so the item still wins
    // a tie with a child).
    size_t hole = 0;
    for (;;) {
      const size_t left = 2 * hole + 1;
      if (left >= n) break;
      const size_t child = left + (a[left + 1].Key() < a[left].Key() ? 1 : 0);
      a[hole] = a[child];
      hole = child;
    }
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (a[parent].Key() < item.Key()) break;
      a[hole] = a[parent];
      hole = parent;
    }
    a[hole] = item;
    return root;
  }

 private:
  std::vector<OpenItem> items_;
  size_t size_ = 0;
};

}  // namespace corv::pathfinding::detail
