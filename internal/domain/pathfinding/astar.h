// A* search between two world points over the passability grid.
#pragma once

#include <vector>

#include "internal/domain/pathfinding/grid.h"

namespace corv::pathfinding {

// The shortest path between the cells of two world points: from the first cell after the start
// to the goal cell. Empty when there is no path, when either cell lies outside the grid, when the
// goal cell is blocked, and when both points share one cell. The start cell may be blocked (a
// unit pressed into a wall still finds its way out).
//
// Ties between equally short routes are broken by the fixed neighbour order and heap rules, and
// an equal cost never replaces a recorded one, so the same query always gives the same path.
// Uses the grid's scratch storage: not reentrant on one grid.
std::vector<Point> FindPath(Grid& grid, double fromX, double fromY, double toX, double toY);

}  // namespace corv::pathfinding
