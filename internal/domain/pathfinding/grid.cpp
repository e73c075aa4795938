/*
 * Turns world points into cells and keeps the blocked flags that searches read. The setters ignore
 * cells outside the grid and raise the version only when their own bit changes. Each search starts
 * by calling search(), which undoes what the previous one left in the shared pool.
 */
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
  // clamp lets a NaN through, and casting NaN to int is undefined, so it is caught first.
  if (std::isnan(v)) return -static_cast<int>(kFarCell);
  v = std::clamp(v, -kFarCell, kFarCell);
  return static_cast<int>(v);  // truncates toward zero
}

}  // namespace

Point ToGrid(double x, double y) { return Point{truncCell(x), truncCell(y)}; }

std::pair<double, double> FromGrid(int column, int row) {
  return {kCellSize * column + 8, kCellSize * row + 8};
}

Grid::Grid(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      flags_(static_cast<size_t>(width_ + 2) * static_cast<size_t>(height_ + 2), kBorder) {
  for (int y = 0; y < height_; ++y) {
    std::fill_n(flags_.begin() + BorderedIndex(0, y), width_, uint8_t{0});
  }
}

Grid NewGrid(int width, int height) { return Grid(width, height); }

void Grid::SetCollidable(int x, int y, bool blocked) {
  if (!Valid(x, y)) return;
  uint8_t& f = flags_[BorderedIndex(x, y)];
  if (((f & kDynamic) != 0) == blocked) return;
  // Only the footprint bit moves: clearing it on a cell holding 3 leaves 2, still blocked by
  // terrain.
  f = blocked ? (f | kDynamic) : (f & ~kDynamic);
  ++version_;
}

void Grid::SetStatic(int x, int y) {
  if (!Valid(x, y)) return;
  uint8_t& f = flags_[BorderedIndex(x, y)];
  if ((f & kStatic) != 0) return;
  f |= kStatic;
  ++version_;
}

detail::SearchPool& Grid::search() {
  const size_t n = flags_.size();
  if (pool_.cost.size() != n) {
    pool_.cost.assign(n, std::numeric_limits<double>::infinity());
    pool_.cameFrom.assign(n, 0);
    pool_.lastPush.assign(n, 0);
    pool_.touched.assign(n, 0);
    pool_.touchedCount = 0;
  }
  // Restores just the cells the last search reached, which relies on FindPath storing touchedCount
  // before it returns. lastPush needs no reset, as serial keeps counting across searches.
  for (size_t k = 0; k < pool_.touchedCount; ++k) {
    pool_.cost[pool_.touched[k]] = std::numeric_limits<double>::infinity();
  }
  pool_.touchedCount = 0;
  pool_.open.Clear();
  return pool_;
}

bool passableDiagonal(const Grid& g, int x0, int y0, int x1, int y1) {
  return !g.IsCollidable(x1, y0) && !g.IsCollidable(x0, y1);
}

}  // namespace corv::pathfinding
