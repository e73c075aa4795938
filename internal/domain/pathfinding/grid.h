// The passability grid of a match: 16-unit square cells with two layers of blocked flags.
//
// The dynamic layer holds building footprints (set and cleared as buildings come and go), the
// static layer holds terrain blockers (only ever set). The grid knows nothing of units, owners or
// flying. Every real change of a cell raises the version, so path caches can tell in one integer
// comparison whether anything moved since they were built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "internal/domain/pathfinding/open_list.h"

namespace corv::pathfinding {

// Side of one grid cell in world units.
inline constexpr double kCellSize = 16;

// One cell, by column and row; column 0 / row 0 is the world's top-left. Paths are lists of
// Points from the first cell after the start to the goal cell.
struct Point {
  int X = 0;
  int Y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct PointHash {
  size_t operator()(const Point& p) const noexcept {
    return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(p.X)) << 32) |
                                 static_cast<uint32_t>(p.Y));
  }
};

// The cell under a world point: each coordinate divided by 16 and truncated toward zero, so a
// point up to 16 units left of or above the world still falls in column or row 0. The result is
// not checked against any grid. A coordinate that is not a number or lies absurdly far away maps
// to a cell far outside every grid instead of overflowing.
Point ToGrid(double x, double y);

// The world point of a cell: its centre.
std::pair<double, double> FromGrid(int column, int row);

class Grid;

namespace detail {

// Scratch storage of the searches, kept on the grid between searches so that a search allocates
// nothing once it has run once (apart from its result).
struct SearchPool {
  // Per cell of the bordered layout (Grid::BorderedIndex), so a search reads the costs of a
  // cell's neighbours without bounds checks.
  std::vector<double> cost;        // best known cost from the start; +inf where not yet reached
  std::vector<int32_t> cameFrom;   // predecessor on the best path, valid only where cost is set
  std::vector<uint32_t> lastPush;  // serial of the latest heap entry of each cell
  std::vector<int32_t> touched;    // cells whose cost was written since the last reset ...
  size_t touchedCount = 0;         // ... in the first touchedCount entries
  uint32_t serial = 0;
  OpenList open;
};

}  // namespace detail

class Grid {
 public:
  Grid() = default;
  // A grid of width × height cells, every cell free in both layers, version 0.
  Grid(int width, int height);

  // 0 <= x < width and 0 <= y < height.
  bool Valid(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(height_);
  }

  // Whether a ground unit may not stand in the cell: outside the grid, a building's footprint or
  // terrain.
  bool IsCollidable(int x, int y) const { return !Valid(x, y) || flags_[BorderedIndex(x, y)] != 0; }

  // Outside the grid or terrain.
  bool IsStatic(int x, int y) const { return !Valid(x, y) || (flags_[BorderedIndex(x, y)] & kStatic) != 0; }

  // A cell blocked only by a building: inside the grid, in a footprint and not terrain.
  bool IsStructure(int x, int y) const { return Valid(x, y) && flags_[BorderedIndex(x, y)] == kDynamic; }

  // Sets or clears the footprint flag of a cell inside the grid; a real change raises the version.
  void SetCollidable(int x, int y, bool blocked);

  // Marks a cell inside the grid as terrain; a real change raises the version. Terrain is never
  // cleared.
  void SetStatic(int x, int y);

  // Raised by one on every change of any cell. Callers compare it with a value stored earlier.
  uint64_t Version() const { return version_; }

  // Columns and rows.
  std::pair<int, int> Bounds() const { return {width_, height_}; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Index of a cell in lists with one entry per cell, row by row (a flow field's costs); only
  // meaningful for Valid cells.
  int32_t Index(int x, int y) const { return y * width_ + x; }

  // The flags of both layers, row by row over width + 2 columns, with a border of blocked cells
  // all round: a search steps from a cell inside the grid to any neighbour without bounds checks.
  // Zero means free.
  const uint8_t* Bordered() const { return flags_.data(); }
  int32_t BorderedWidth() const { return width_ + 2; }
  int32_t BorderedIndex(int x, int y) const { return (y + 1) * (width_ + 2) + (x + 1); }

  // The searches' scratch storage, reset for a new search: costs written by the previous search
  // go back to +inf, the heap is emptied. Made on first use.
  detail::SearchPool& search();

 private:
  static constexpr uint8_t kDynamic = 1;
  static constexpr uint8_t kStatic = 2;
  static constexpr uint8_t kBorder = 4;

  int width_ = 0;
  int height_ = 0;
  // Both layers in one byte per cell (bit 0 footprint, bit 1 terrain; bit 2 marks the border),
  // so a search tests a cell with a single load.
  std::vector<uint8_t> flags_;
  uint64_t version_ = 0;
  detail::SearchPool pool_;
};

// A grid of width × height cells (negative sizes count as 0).
Grid NewGrid(int width, int height);

// For a diagonal step from (x0, y0) to (x1, y1): both cells that share a side with both ends,
// (x1, y0) and (x0, y1), are inside the grid and free in both layers. Units never cut the corner
// of a blocked cell.
bool passableDiagonal(const Grid& g, int x0, int y0, int x1, int y1);

// The octile distance between two cells in cell units: exact on an open grid. The constant is
// the value the game has always used, a hair off √2 − 2; priorities, and with them the order in
// which equal routes are tried, depend on it.
inline double heuristic(int ax, int ay, int bx, int by) {
  const int dx = ax > bx ? ax - bx : bx - ax;
  const int dy = ay > by ? ay - by : by - ay;
  return static_cast<double>(dx) + static_cast<double>(dy) +
         -0.585786437626905 * static_cast<double>(dx < dy ? dx : dy);
}

}  // namespace corv::pathfinding
