#include "internal/domain/fog/fog.h"

#include <algorithm>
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

// A sight radius in whole cells, ceil(r/32). A radius that is not a number, or one below -32,
// reaches no cell at all (-1); a huge one is held to a size that still covers any grid.
int64_t cellsIn(double r) {
  const double k = std::ceil(r / kCellSize);
  if (!(k >= 0)) return -1;
  constexpr double kMax = 2147483648.0;  // 2^31: k² still fits in 64 bits
  if (k > kMax) return static_cast<int64_t>(kMax);
  return static_cast<int64_t>(k);
}

// The largest h with h² <= v, for v >= 0.
int64_t isqrt(int64_t v) {
  int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (h > 0 && h * h > v) --h;
  while ((h + 1) * (h + 1) <= v) ++h;
  return h;
}

}  // namespace

State Grid::CellState(int col, int row) const {
  if (!Valid(col, row)) return State::Unexplored;
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(col)];
}

State Grid::GetState(double x, double y) const { return CellState(cellOf(x), cellOf(y)); }

void Grid::ClearVisible() {
  // Byte access to the one-byte states lets the loop run on whole vectors of cells.
  uint8_t* c = reinterpret_cast<uint8_t*>(cells_.data());
  const size_t n = cells_.size();
  constexpr auto kVisible = static_cast<uint8_t>(State::Visible);
  constexpr auto kExplored = static_cast<uint8_t>(State::Explored);
  for (size_t i = 0; i < n; ++i) c[i] = c[i] == kVisible ? kExplored : c[i];
}

void Grid::RevealCircle(double x, double y, double r) { reveal(cellOf(x), cellOf(y), cellsIn(r), nullptr); }

void Grid::reveal(int64_t c0, int64_t r0, int64_t k, const std::vector<uint8_t>* high) {
  if (k < 0 || width_ == 0 || height_ == 0) return;
  // Rows of the disc that lie in the grid; per row, the cells with dx² + dy² <= k².
  const int64_t dyLo = std::max<int64_t>(-k, -r0);
  const int64_t dyHi = std::min<int64_t>(k, height_ - 1 - r0);
  const int64_t k2 = k * k;
  uint8_t* cells = reinterpret_cast<uint8_t*>(cells_.data());
  constexpr auto kVisible = static_cast<uint8_t>(State::Visible);
  for (int64_t dy = dyLo; dy <= dyHi; ++dy) {
    const int64_t half = isqrt(k2 - dy * dy);
    const int64_t lo = std::max<int64_t>(c0 - half, 0);
    const int64_t hi = std::min<int64_t>(c0 + half, width_ - 1);
    if (lo > hi) continue;
    const size_t base = static_cast<size_t>(r0 + dy) * static_cast<size_t>(width_);
    uint8_t* row = cells + base;
    if (high == nullptr) {
      std::fill(row + lo, row + hi + 1, kVisible);
    } else {
      const uint8_t* up = high->data() + base;
      for (int64_t c = lo; c <= hi; ++c) row[c] = up[c] ? row[c] : kVisible;
    }
  }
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
  std::scoped_lock lock(gridsLock_.mu);
  auto it = grids_.find(p);
  if (it == grids_.end()) {
    const auto [cols, rows] = cells();
    it = grids_.emplace(p, NewGrid(cols, rows)).first;
  }
  return it->second;
}

const fog::Grid* Manager::Lookup(int p) const {
  std::scoped_lock lock(gridsLock_.mu);
  const auto it = grids_.find(p);
  return it == grids_.end() ? nullptr : &it->second;
}

void Manager::Update(int p, std::span<const Sighted> sources) {
  fog::Grid& g = Grid(p);
  g.ClearVisible();
  const size_t n = g.cells_.size();
  std::vector<uint64_t>& stamps = stamps_[p];
  if (stamps.size() != n) stamps.assign(n, 0);
  const uint64_t gen = ++generation_;
  // The high-ground map and the grids share one layout; a map of another size is never used.
  const std::vector<uint8_t>* high = high_ && high_->size() == n ? &*high_ : nullptr;
  // Beyond this many cells a disc from inside the grid covers all of it, so larger radii reveal
  // alike and may share a stamp.
  const int64_t kAll = static_cast<int64_t>(g.width_) + g.height_;
  lastReveals_ = 0;
  for (const Sighted& s : sources) {
    const bool masked = s.Low && high_.has_value();
    const int64_t k = cellsIn(s.Radius);
    if (k < 0) continue;  // a radius that is not a number reveals nothing
    const int c0 = cellOf(s.X);
    const int r0 = cellOf(s.Y);
    if (g.Valid(c0, r0)) {
      const auto kStamp = static_cast<uint64_t>(std::min(k, kAll) % 32768);
      const uint64_t stamp = kStamp * 2 + (masked ? 1 : 0) + gen * 65536;
      uint64_t& cell =
          stamps[static_cast<size_t>(r0) * static_cast<size_t>(g.width_) + static_cast<size_t>(c0)];
      if (cell == stamp) continue;  // the same disc was revealed from this cell in this update
      cell = stamp;
    }
    if (masked && high == nullptr) continue;  // no cell of this grid can be told from high ground
    g.reveal(c0, r0, k, masked ? high : nullptr);
    ++lastReveals_;
  }
}

void Manager::SetHighGround(const std::function<bool(double, double)>& test) {
  const auto [cols, rows] = cells();
  std::vector<uint8_t> high(static_cast<size_t>(cols > 0 ? cols : 0) *
                            static_cast<size_t>(rows > 0 ? rows : 0));
  bool any = false;
  size_t i = 0;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col, ++i) {
      if (test((col + 0.5) * kCellSize, (row + 0.5) * kCellSize)) {
        high[i] = 1;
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
  return (*high_)[static_cast<size_t>(cy) * static_cast<size_t>(cols) + static_cast<size_t>(cx)] != 0;
}

}  // namespace corv::fog
