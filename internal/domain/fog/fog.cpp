#include "internal/domain/fog/fog.h"

#include <cmath>

namespace corv::fog {

namespace {

// The cell index of a world coordinate, truncated toward zero. Coordinates that are not numbers
// or lie absurdly far out map far outside every grid instead of overflowing.
int cellOf(double v) {
  const double c = std::trunc(v / kCellSize);
  if (!(c > -1e9)) return -1000000000;
  if (c > 1e9) return 1000000000;
  return static_cast<int>(c);
}

}  // namespace

State Grid::CellState(int col, int row) const {
  if (!Valid(col, row)) return State::Unexplored;
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(col)];
}

State Grid::GetState(double x, double y) const {
  return CellState(cellOf(x), cellOf(y));
}

Grid NewGrid(int w, int h) {
  Grid g;
  g.width_ = w > 0 ? w : 0;
  g.height_ = h > 0 ? h : 0;
  g.cells_.assign(static_cast<size_t>(g.width_) * static_cast<size_t>(g.height_), State::Unexplored);
  return g;
}

Manager NewManager(int w, int h) {
  Manager m;
  m.WorldW = w;
  m.WorldH = h;
  return m;
}

std::pair<int, int> Manager::cells() const {
  return {static_cast<int>(WorldW / kCellSize) + 1, static_cast<int>(WorldH / kCellSize) + 1};
}

fog::Grid& Manager::Grid(int p) {
  auto it = grids_.find(p);
  if (it == grids_.end()) {
    const auto [cols, rows] = cells();
    it = grids_.emplace(p, NewGrid(cols, rows)).first;
  }
  return it->second;
}

void Manager::SetHighGround(const std::function<bool(double, double)>& test) {
  const auto [cols, rows] = cells();
  std::vector<bool> high(static_cast<size_t>(cols > 0 ? cols : 0) * static_cast<size_t>(rows > 0 ? rows : 0));
  bool any = false;
  size_t i = 0;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col, ++i) {
      if (test((col + 0.5) * kCellSize, (row + 0.5) * kCellSize)) {
        high[i] = true;
        any = true;
      }
    }
  }
  if (any) {
    high_ = std::move(high);
  } else {
    high_.reset();
  }
}

bool Manager::IsHigh(double x, double y) const {
  if (!high_ || !(x >= 0) || !(y >= 0)) return false;
  const auto [cols, rows] = cells();
  const double cx = std::trunc(x / kCellSize);
  const double cy = std::trunc(y / kCellSize);
  if (cx >= cols || cy >= rows) return false;
  return (*high_)[static_cast<size_t>(cy) * static_cast<size_t>(cols) + static_cast<size_t>(cx)];
}

}  // namespace corv::fog
