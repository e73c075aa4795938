// The eight neighbours of a cell in the fixed order every search visits them. The order decides
// every tie between equally good routes, so it is part of how units walk.
#pragma once

#include "internal/domain/pathfinding/grid.h"

namespace corv::pathfinding::detail {

inline constexpr double kDiagonalStep = 1.4142135623730951;  // √2

struct Neighbour {
  int dx;
  int dy;
  double step;
  bool diagonal;
};

inline constexpr Neighbour kNeighbours[8] = {
    {0, -1, 1, false},
    {0, 1, 1, false},
    {-1, 0, 1, false},
    {1, 0, 1, false},
    {-1, -1, kDiagonalStep, true},
    {1, -1, kDiagonalStep, true},
    {-1, 1, kDiagonalStep, true},
    {1, 1, kDiagonalStep, true},
};

// The neighbours of a cell on one grid as index offsets, in the fixed order, with the rule for
// which of them a search may enter. Offsets into per-cell lists (Grid::Index) go in `cell`, into
// the bordered flags (Grid::Bordered) in `at`.
struct NeighbourSteps {
  int32_t cell[8];
  int32_t at[8];

  explicit NeighbourSteps(const Grid& g) {
    for (int k = 0; k < 8; ++k) {
      cell[k] = kNeighbours[k].dy * g.Width() + kNeighbours[k].dx;
      at[k] = kNeighbours[k].dy * g.BorderedWidth() + kNeighbours[k].dx;
    }
  }

  // Bit k set when neighbour k of the cell at bordered index `at0` (inside the grid) may be
  // entered: free in both layers (the border counts as blocked) and, for a diagonal, both side
  // cells free as well, so that no step cuts the corner of a blocked cell. The side cells of a
  // diagonal are two of the straight neighbours, so every flag is read once.
  unsigned OpenMask(const uint8_t* f, int32_t at0) const {
    const unsigned n = f[at0 + at[0]] == 0;
    const unsigned s = f[at0 + at[1]] == 0;
    const unsigned w = f[at0 + at[2]] == 0;
    const unsigned e = f[at0 + at[3]] == 0;
    const unsigned nw = (w & n) & (f[at0 + at[4]] == 0);
    const unsigned ne = (e & n) & (f[at0 + at[5]] == 0);
    const unsigned sw = (w & s) & (f[at0 + at[6]] == 0);
    const unsigned se = (e & s) & (f[at0 + at[7]] == 0);
    return n | s << 1 | w << 2 | e << 3 | nw << 4 | ne << 5 | sw << 6 | se << 7;
  }
};

// The row of a per-cell index, by multiplying with the reciprocal of the width instead of dividing
// (a division per expanded cell is a noticeable part of a search); corrected to be exact.
class RowOf {
 public:
  explicit RowOf(int32_t width) : width_(width), inv_(width > 0 ? 1.0 / width : 0) {}
  int32_t operator()(int32_t i) const {
    int32_t y = static_cast<int32_t>(static_cast<double>(i) * inv_);
    if (y * width_ > i)
      --y;
    else if ((y + 1) * width_ <= i)
      ++y;
    return y;
  }

 private:
  int32_t width_;
  double inv_;
};

}  // namespace corv::pathfinding::detail
