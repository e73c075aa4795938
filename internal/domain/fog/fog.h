// The fog of war of one world: per player, a grid of 32-unit cells that are unexplored, explored
// or visible, and the map of cells that lie on high ground.
//
// Only the world size is public state: a saved world keeps no fog, and a loaded one starts with
// every cell unexplored and its high ground rebuilt from the map's plateaus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace corv::fog {

// Side of one fog cell in world units.
inline constexpr double kCellSize = 32;

enum class State : uint8_t {
  Unexplored = 0,
  Explored = 1,  // seen before, not now
  Visible = 2,
};

// One player's fog, row-major.
class Grid {
 public:
  Grid() = default;

  // 0 <= col < width and 0 <= row < height.
  bool Valid(int col, int row) const { return col >= 0 && col < width_ && row >= 0 && row < height_; }
  // The state of a cell; Unexplored outside the grid.
  State CellState(int col, int row) const;
  // The state of the cell under a world point; Unexplored outside the grid.
  State GetState(double x, double y) const;
  bool IsVisible(double x, double y) const { return GetState(x, y) == State::Visible; }

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  friend Grid NewGrid(int w, int h);
  int width_ = 0;
  int height_ = 0;
  std::vector<State> cells_;
};

// w × h cells, all unexplored (negative sizes count as 0).
Grid NewGrid(int w, int h);

// One sight source handed to a fog refresh.
struct Sighted {
  double X = 0;  // centre of the viewer
  double Y = 0;
  double Radius = 0;
  bool Low = false;  // stands low and cannot see onto high ground
};

class Manager {
 public:
  int WorldW = 0;
  int WorldH = 0;

  // Player p's grid, made all unexplored when missing.
  fog::Grid& Grid(int p);
  // Records, for every cell (rows outer, columns inner), whether test holds at its centre. When
  // no cell is high the map is left absent.
  void SetHighGround(const std::function<bool(double, double)>& test);
  // Whether the cell under a world point is high ground; false off the map and without a map.
  bool IsHigh(double x, double y) const;
  // Columns and rows of every grid: int(WorldW/32) + 1 and int(WorldH/32) + 1.
  std::pair<int, int> cells() const;
  bool hasHighGround() const { return high_.has_value(); }

 private:
  std::map<int, fog::Grid> grids_;
  std::optional<std::vector<bool>> high_;
  std::map<int, std::vector<uint64_t>> stamps_;
  uint64_t generation_ = 0;
};

// The fog of a w × h world: no grids, no high ground.
Manager NewManager(int w, int h);

}  // namespace corv::fog
