/*
 * Keeps spaces in an R-tree and runs each lookup or change under one mutex, so concurrent callers
 * see whole steps. The R-tree finds a space through its current Location, which is why a move
 * deletes, rewrites and inserts it again. A single shared tree serves the free Hits function.
 */
#include "grevel/collision/tree.h"

#include <utility>

#include "base/lasting.h"
#include "grevel/grevelerr/errors.h"

namespace grevel::collision {

namespace {
constexpr int64_t kMinChildren = 20;
constexpr int64_t kMaxChildren = 40;
}  // namespace

Tree::Tree() : rtree_(kMinChildren, kMaxChildren) {}

void Tree::AddLocked(const std::shared_ptr<Space>& s) {
  if (s) rtree_.Insert(s);
}

bool Tree::RemoveLocked(const std::shared_ptr<Space>& s) { return s && rtree_.Delete(s.get()); }

base::Result<void> Tree::UpdateSpace(const std::shared_ptr<Space>& s, double x, double y, double w,
                                     double h) {
  return UpdateSpaceRect(s, NewRect(x, y, w, h));
}

base::Result<void> Tree::UpdateSpaceRect(const std::shared_ptr<Space>& s, const floatgeom::Rect3& bb) {
  if (!s) return grevelerr::ToError(grevelerr::NilInput{"s"});
  std::scoped_lock lock(mu_);
  // This must come before the write to Location, since the R-tree looks s up under the box it
  // still has.
  if (!rtree_.Delete(s.get())) return grevelerr::ToError(grevelerr::NotFound{"Space"});
  s->Location = bb;
  rtree_.Insert(s);
  return base::Ok();
}

std::vector<std::shared_ptr<Space>> Tree::Hits(const std::shared_ptr<Space>& sp) {
  if (!sp) return {};
  std::vector<std::shared_ptr<Space>> out;
  {
    // Location is read under the lock too, as a concurrent move may be writing it.
    std::scoped_lock lock(mu_);
    rtree_.SearchIntersectInto(sp->Location, out);
  }
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] == sp) {
      out[i] = std::move(out.back());
      out.pop_back();
      break;
    }
  }
  return out;
}

void Tree::Clear() {
  std::scoped_lock lock(mu_);
  // The new tree takes over the node limits of the old one.
  rtree_ = Rtree(rtree_.MinChildren, rtree_.MaxChildren);
}

std::vector<std::shared_ptr<Space>> Tree::SearchIntersect(const floatgeom::Rect3& bb) {
  std::scoped_lock lock(mu_);
  return rtree_.SearchIntersect(bb);
}

int64_t Tree::Size() {
  std::scoped_lock lock(mu_);
  return rtree_.Size();
}

Tree& SharedTree() {
  // Never destroyed: tasks may still probe it while the process exits.
  static auto& tree = base::Lasting<Tree>();
  return tree;
}

std::vector<std::shared_ptr<Space>> Hits(const std::shared_ptr<Space>& sp) { return SharedTree().Hits(sp); }

std::shared_ptr<Space> NewMouseProbe(double x, double y) {
  auto s = NewUnassignedSpace(x, y, 0.1, 0.1);
  s->Location.Min[2] = 0;
  // NewRect gave z 0 to 1, which would miss a space raised to z 500.
  s->Location.Max[2] = 1000;
  return s;
}

}  // namespace grevel::collision
