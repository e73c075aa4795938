#include "grevel/collision/rtree.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grevel/collision/space.h"

namespace grevel::collision {

using floatgeom::Rect3;

namespace {

// How much the volume of b grows when it is widened to hold e.
double Enlargement(const Rect3& b, const Rect3& e) { return b.GreaterOf(e).Space() - b.Space(); }

Rtree::Entry* EntryOf(Rtree::Node* parent, const Rtree::Node* child) {
  for (auto& e : parent->entries) {
    if (e.child.get() == child) return &e;
  }
  return nullptr;
}

// Bitwise equality: a box whose -0 became +0 has changed.
bool SameBits(const Rect3& a, const Rect3& b) { return std::memcmp(&a, &b, sizeof(Rect3)) == 0; }

// Appends e to the group, adopting its child.
void Assign(Rtree::Node* group, Rtree::Entry e) {
  if (e.child) e.child->parent = group;
  group->entries.push_back(std::move(e));
}

}  // namespace

Rect3 Rtree::Node::BoundingBox() const {
  Rect3 bb = entries.front().bb;
  for (size_t i = 1; i < entries.size(); i++) bb = bb.GreaterOf(entries[i].bb);
  return bb;
}

Rtree::Rtree(int64_t minChildren, int64_t maxChildren)
    : MinChildren(minChildren), MaxChildren(maxChildren), root_(NewNode(true, 1)) {}

std::unique_ptr<Rtree::Node> Rtree::NewNode(bool leaf, int64_t level) const {
  auto n = std::make_unique<Node>();
  n->leaf = leaf;
  n->level = level;
  n->entries.reserve(static_cast<size_t>(MaxChildren > 0 ? MaxChildren + 1 : 1));
  return n;
}

void Rtree::Insert(std::shared_ptr<Space> s) {
  Rect3 bb = s->Location;
  InsertEntry(Entry{bb, nullptr, std::move(s)}, 1);
  size_++;
}

void Rtree::InsertEntry(Entry e, int64_t level) {
  Node* n = ChooseNode(root_.get(), e, level);
  const Rect3 added = e.bb;
  if (e.child) e.child->parent = n;
  n->entries.push_back(std::move(e));
  std::unique_ptr<Node> nn;
  if (static_cast<int64_t>(n->entries.size()) > MaxChildren) nn = Split(n);
  auto [top, other] = AdjustTree(n, std::move(nn), added);
  if (!other) return;

  // The root was split: grow the tree by one level above the two halves.
  height_++;
  std::unique_ptr<Node> oldRoot = std::move(root_);
  auto root = NewNode(false, height_);
  Rect3 leftBox = top->BoundingBox();
  Rect3 rightBox = other->BoundingBox();
  oldRoot->parent = root.get();
  other->parent = root.get();
  root->entries.push_back(Entry{leftBox, std::move(oldRoot), nullptr});
  root->entries.push_back(Entry{rightBox, std::move(other), nullptr});
  root_ = std::move(root);
}

Rtree::Node* Rtree::ChooseNode(Node* n, const Entry& e, int64_t level) const {
  while (!n->leaf && n->level != level) {
    // The child that grows least; on a tie the one with the smaller volume, else the earlier.
    double best = std::numeric_limits<double>::max();
    Entry* chosen = nullptr;
    for (auto& f : n->entries) {
      double d = Enlargement(f.bb, e.bb);
      if (best > d || (d == best && chosen != nullptr && chosen->bb.Space() > f.bb.Space())) {
        best = d;
        chosen = &f;
      }
    }
    // Boxes so large that their volumes overflow compare as nothing at all; any child will
    // do then, and the first keeps the descent going.
    if (chosen == nullptr) chosen = &n->entries.front();
    n = chosen->child.get();
  }
  return n;
}

std::pair<Rtree::Node*, std::unique_ptr<Rtree::Node>> Rtree::AdjustTree(Node* n, std::unique_ptr<Node> nn,
                                                                        const Rect3& added) {
  while (n != root_.get()) {
    Node* p = n->parent;
    Entry* in = EntryOf(p, n);
    if (nn) {
      in->bb = n->BoundingBox();
      Rect3 bb = nn->BoundingBox();
      p->entries.push_back(Entry{bb, std::move(nn), nullptr});
      if (static_cast<int64_t>(p->entries.size()) > MaxChildren) nn = Split(p);
    } else {
      // Nothing split here, so everything under n is what it was plus the added box: its box is
      // the old one widened by that (the same bits a full recount gives). Once a box stops
      // changing, no box above it changes either.
      Rect3 bb = in->bb.GreaterOf(added);
      if (SameBits(bb, in->bb)) return {n, nullptr};
      in->bb = bb;
    }
    n = p;
  }
  return {n, std::move(nn)};
}

std::unique_ptr<Rtree::Node> Rtree::Split(Node* n) {
  std::vector<Entry> all = std::move(n->entries);
  n->entries.clear();
  n->entries.reserve(static_cast<size_t>(MaxChildren + 1));

  // Seeds: the first pair that would waste the most volume together.
  size_t si = 0, sj = 1;
  double worst = -1;
  for (size_t i = 0; i < all.size(); i++) {
    double vi = all[i].bb.Space();
    for (size_t j = i + 1; j < all.size(); j++) {
      double waste = all[i].bb.GreaterOf(all[j].bb).Space() - vi - all[j].bb.Space();
      if (waste > worst) {
        worst = waste;
        si = i;
        sj = j;
      }
    }
  }

  std::vector<Entry> rest;
  rest.reserve(all.size());
  for (size_t k = 0; k < all.size(); k++) {
    if (k != si && k != sj) rest.push_back(std::move(all[k]));
  }

  auto nn = NewNode(n->leaf, n->level);
  nn->parent = n->parent;
  Rect3 leftBox = all[si].bb;
  Rect3 rightBox = all[sj].bb;
  Assign(n, std::move(all[si]));
  Assign(nn.get(), std::move(all[sj]));

  const size_t m = static_cast<size_t>(MinChildren);
  while (!rest.empty()) {
    // Next: the entry with the strongest preference for one group.
    size_t pick = 0;
    double bestDiff = -1;
    const double leftVolume = leftBox.Space();
    const double rightVolume = rightBox.Space();
    for (size_t k = 0; k < rest.size(); k++) {
      double dl = leftBox.GreaterOf(rest[k].bb).Space() - leftVolume;
      double dr = rightBox.GreaterOf(rest[k].bb).Space() - rightVolume;
      double diff = std::fabs(dl - dr);
      if (diff > bestDiff) {
        bestDiff = diff;
        pick = k;
      }
    }

    bool toLeft;
    if (rest.size() + n->entries.size() <= m) {
      toLeft = true;
    } else if (rest.size() + nn->entries.size() <= m) {
      toLeft = false;
    } else {
      const Rect3& bb = rest[pick].bb;
      double dl = Enlargement(leftBox, bb);
      double dr = Enlargement(rightBox, bb);
      double dv = leftBox.Space() - rightBox.Space();
      if (dl - dr < 0) {
        toLeft = true;
      } else if (dl - dr > 0) {
        toLeft = false;
      } else if (dv < 0) {
        toLeft = true;
      } else if (dv > 0) {
        toLeft = false;
      } else {
        toLeft = !(n->entries.size() > nn->entries.size());
      }
    }

    Entry e = std::move(rest[pick]);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pick));
    if (toLeft) {
      leftBox = leftBox.GreaterOf(e.bb);
      Assign(n, std::move(e));
    } else {
      rightBox = rightBox.GreaterOf(e.bb);
      Assign(nn.get(), std::move(e));
    }
  }
  return nn;
}

namespace {

// The leaf holding s and the index of s in it, following only boxes that contain s's Location.
std::pair<Rtree::Node*, size_t> FindLeaf(Rtree::Node* n, const Space* s) {
  if (n->leaf) {
    for (size_t i = 0; i < n->entries.size(); i++) {
      if (n->entries[i].obj.get() == s) return {n, i};
    }
    return {nullptr, 0};
  }
  for (auto& e : n->entries) {
    if (!e.bb.ContainsRect(s->Location)) continue;
    auto found = FindLeaf(e.child.get(), s);
    if (found.first != nullptr) return found;
  }
  return {nullptr, 0};
}

}  // namespace

namespace {

void CollectLeafEntries(Rtree::Node& n, std::vector<Rtree::Entry>& out) {
  for (auto& e : n.entries) {
    if (n.leaf) {
      out.push_back(std::move(e));
    } else {
      CollectLeafEntries(*e.child, out);
    }
  }
}

}  // namespace

bool Rtree::Delete(const Space* s) {
  if (s == nullptr) return false;
  auto [leaf, index] = FindLeaf(root_.get(), s);
  if (leaf == nullptr) return false;
  leaf->entries.erase(leaf->entries.begin() + static_cast<std::ptrdiff_t>(index));
  CondenseTree(leaf);
  size_--;
  if (!root_->leaf && root_->entries.size() == 1) {
    std::unique_ptr<Node> child = std::move(root_->entries.front().child);
    child->parent = nullptr;
    root_ = std::move(child);
  }
  if (!root_->leaf && root_->entries.empty()) {
    // Every subtree under the root has been emptied: start again from an empty leaf rather than
    // keep an inner root with nothing to descend into.
    root_ = NewNode(true, 1);
  }
  height_ = root_->level;
  return true;
}

void Rtree::CondenseTree(Node* n) {
  std::vector<std::unique_ptr<Node>> orphans;
  while (n != root_.get()) {
    Node* p = n->parent;
    if (static_cast<int64_t>(n->entries.size()) < MinChildren) {
      // Too small: take it out of its parent and put it back whole later, unless it is empty.
      Entry* in = EntryOf(p, n);
      std::unique_ptr<Node> taken = std::move(in->child);
      p->entries.erase(p->entries.begin() + (in - p->entries.data()));
      if (!taken->entries.empty()) orphans.push_back(std::move(taken));
    } else {
      Entry* in = EntryOf(p, n);
      Rect3 bb = n->BoundingBox();
      // n kept its place and its box: nothing above it changes.
      if (SameBits(bb, in->bb)) break;
      in->bb = bb;
    }
    n = p;
  }
  for (size_t i = 0; i < orphans.size(); i++) {
    std::unique_ptr<Node>& o = orphans[i];
    if (!root_->leaf && root_->entries.empty() && o->level + 1 < root_->level) {
      // The root lost its last child, and this orphan would have to go below it: there is no
      // path to descend. Everything still held is in the orphans left, so start again from an
      // empty leaf and put their spaces back one by one, under the boxes they were stored with.
      std::vector<Entry> spaces;
      for (size_t j = i; j < orphans.size(); j++) CollectLeafEntries(*orphans[j], spaces);
      root_ = NewNode(true, 1);
      height_ = 1;
      for (auto& e : spaces) InsertEntry(std::move(e), 1);
      return;
    }
    Rect3 bb = o->BoundingBox();
    int64_t level = o->level + 1;
    InsertEntry(Entry{bb, std::move(o), nullptr}, level);
  }
}

std::vector<std::shared_ptr<Space>> Rtree::SearchIntersect(const Rect3& bb) const {
  std::vector<std::shared_ptr<Space>> out;
  SearchIntersectInto(bb, out);
  return out;
}

namespace {

// Rect3::Intersects without its early exits, the x and y tests done as one pair: a probe checks
// over a hundred boxes, and this runs them about a third faster. The comparisons are the same
// negated ones (not >=, not <=), so a NaN bound answers exactly as Intersects does.
inline bool Overlaps(const Rect3& a, const Rect3& b) {
#if defined(__SSE2__)
  __m128d minXY = _mm_loadu_pd(&a.Min.v[0]);
  __m128d maxXY = _mm_loadu_pd(&a.Max.v[0]);
  __m128d ok = _mm_and_pd(_mm_cmpnge_pd(minXY, _mm_loadu_pd(&b.Max.v[0])),
                          _mm_cmpnle_pd(maxXY, _mm_loadu_pd(&b.Min.v[0])));
  bool z = !(a.Min.v[2] >= b.Max.v[2]) & !(a.Max.v[2] <= b.Min.v[2]);
  return (_mm_movemask_pd(ok) == 3) & z;
#else
  bool ok = true;
  for (int i = 0; i < 3; i++) ok &= !(a.Min[i] >= b.Max[i]) & !(a.Max[i] <= b.Min[i]);
  return ok;
#endif
}

void Search(const Rtree::Node* n, const Rect3& bb, std::vector<std::shared_ptr<Space>>& out) {
  for (const auto& e : n->entries) {
    if (!Overlaps(e.bb, bb)) continue;
    if (n->leaf) {
      out.push_back(e.obj);
    } else {
      Search(e.child.get(), bb, out);
    }
  }
}

}  // namespace

void Rtree::SearchIntersectInto(const Rect3& bb, std::vector<std::shared_ptr<Space>>& out) const {
  Search(root_.get(), bb, out);
}

}  // namespace grevel::collision
