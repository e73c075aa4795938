// The eight neighbours of a cell in the fixed order every search visits them. The order decides
// every tie between equally good routes, so it is part of how units walk.
#pragma once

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

}  // namespace corv::pathfinding::detail
