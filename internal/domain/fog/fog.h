// The fog of war of one world: per player, a grid of 32-unit cells that are unexplored, explored
// or visible, and the map of cells that lie on high ground.
//
// Only the world size is public state: a saved world keeps no fog, and a loaded one starts with
// every cell unexplored and its high ground rebuilt from the map's plateaus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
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

  // Every visible cell becomes explored; a cell never turns unexplored again.
  void ClearVisible();
  // Makes visible every cell within ceil(r/32) cells of the cell under (x, y), measured in whole
  // cells between cell indices, with no high ground in the way.
  void RevealCircle(double x, double y, double r);

 private:
  friend Grid NewGrid(int w, int h);
  friend class Manager;
  // The disc of k cells around cell (c0, r0); cells marked in high stay as they are when given.
  void reveal(int64_t c0, int64_t r0, int64_t k, const std::vector<uint8_t>* high);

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

  // Player p's grid, made all unexplored when missing. Only for the world's owner and whoever
  // builds a view for p: drawing code that must not create grids uses Lookup.
  fog::Grid& Grid(int p);
  // Player p's grid, or nullptr when p has none yet. A missing grid reads as all unexplored.
  const fog::Grid* Lookup(int p) const;
  // One refresh of p's grid from this step's sight sources: what was visible turns explored, then
  // every source reveals its disc. A low source sees nothing on high ground. Of identical sources
  // (same cell, same radius in whole cells, same masking) only the first reveals.
  void Update(int p, std::span<const Sighted> sources);
  // Records, for every cell (rows outer, columns inner), whether test holds at its centre. When
  // no cell is high the map is left absent.
  void SetHighGround(const std::function<bool(double, double)>& test);
  // Whether the cell under a world point is high ground; false off the map and without a map.
  bool IsHigh(double x, double y) const;
  // Columns and rows of every grid: int(WorldW/32) + 1 and int(WorldH/32) + 1.
  std::pair<int, int> cells() const;
  bool hasHighGround() const { return high_.has_value(); }
  // How many discs the last Update revealed, identical sources skipped.
  int lastReveals() const { return lastReveals_; }

 private:
  // A lock that a copied manager does not share: a copy starts with a fresh one.
  struct lazyLock {
    mutable std::mutex mu;
    lazyLock() = default;
    lazyLock(const lazyLock&) {}
    lazyLock& operator=(const lazyLock&) { return *this; }
  };

  std::map<int, fog::Grid> grids_;
  std::optional<std::vector<uint8_t>> high_;  // 1 where the cell centre lies on high ground
  std::map<int, std::vector<uint64_t>> stamps_;
  uint64_t generation_ = 0;
  int lastReveals_ = 0;
  // Grids are made on first use, also by reads of the world: this guards the map of grids so two
  // readers never make or look up grids at the same time.
  lazyLock gridsLock_;
};

// The fog of a w × h world: no grids, no high ground.
Manager NewManager(int w, int h);

}  // namespace corv::fog
