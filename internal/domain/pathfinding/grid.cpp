#include "internal/domain/pathfinding/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corv::pathfinding {

namespace {

// Far outside any map, yet small enough that callers may still add ring offsets to it.
constexpr double kFarCell = 1 << 30;

int truncCell(double v) {
  v /= kCellSize;
  if (std::isnan(v)) return -static_cast<int>(kFarCell);
  v = std::clamp(v, -kFarCell, kFarCell);
  return static_cast<int>(v);  // truncates toward zero
}

}  // namespace

Point ToGrid(double x, double y) {
  return Point{truncCell(x), truncCell(y)};
}

std::pair<double, double> FromGrid(int column, int row) {
  return {kCellSize * column + 8, kCellSize * row + 8};
}

Grid::Grid(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      flags_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

Grid NewGrid(int width, int height) {
  return Grid(width, height);
}

void Grid::SetCollidable(int x, int y, bool blocked) {
  if (!Valid(x, y)) return;
  uint8_t& f = flags_[Index(x, y)];
  if (((f & kDynamic) != 0) == blocked) return;
  f = blocked ? (f | kDynamic) : (f & ~kDynamic);
  ++version_;
}

void Grid::SetStatic(int x, int y) {
  if (!Valid(x, y)) return;
  uint8_t& f = flags_[Index(x, y)];
  if ((f & kStatic) != 0) return;
  f |= kStatic;
  ++version_;
}

detail::SearchPool& Grid::search() {
  const size_t n = flags_.size();
  if (pool_.cost.size() != n) {
    pool_.cost.assign(n, std::numeric_limits<double>::infinity());
    pool_.cameFrom.assign(n, 0);
    pool_.touched.clear();
  }
  for (int32_t i : pool_.touched) pool_.cost[i] = std::numeric_limits<double>::infinity();
  pool_.touched.clear();
  pool_.open.Clear();
  return pool_;
}

bool passableDiagonal(const Grid& g, int x0, int y0, int x1, int y1) {
  return !g.IsCollidable(x1, y0) && !g.IsCollidable(x0, y1);
}

double heuristic(int ax, int ay, int bx, int by) {
  const int dx = std::abs(ax - bx);
  const int dy = std::abs(ay - by);
  return static_cast<double>(dx) + static_cast<double>(dy) +
         -0.585786437626905 * static_cast<double>(std::min(dx, dy));
}

namespace detail {

void OpenList::Push(OpenItem item) {
  size_t i = items_.size();
  items_.push_back(item);
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!(items_[parent].pri > item.pri)) break;
    items_[i] = items_[parent];
    i = parent;
  }
  items_[i] = item;
}

OpenItem OpenList::Pop() {
  const OpenItem root = items_.front();
  const OpenItem item = items_.back();
  items_.pop_back();
  const size_t n = items_.size();
  if (n == 0) return root;
  size_t i = 0;
  for (;;) {
    const size_t left = 2 * i + 1;
    const size_t right = left + 1;
    size_t best = i;
    double bestPri = item.pri;
    if (left < n && items_[left].pri < bestPri) {
      best = left;
      bestPri = items_[left].pri;
    }
    if (right < n && items_[right].pri < bestPri) best = right;
    if (best == i) break;
    items_[i] = items_[best];
    i = best;
  }
  items_[i] = item;
  return root;
}

}  // namespace detail

}  // namespace corv::pathfinding
