#include "internal/domain/pathfinding/astar.h"

#include <limits>

#include "internal/domain/pathfinding/neighbours.h"

namespace corv::pathfinding {

std::vector<Point> FindPath(Grid& grid, double fromX, double fromY, double toX, double toY) {
  const Point s = ToGrid(fromX, fromY);
  const Point g = ToGrid(toX, toY);
  if (!grid.Valid(s.X, s.Y) || !grid.Valid(g.X, g.Y) || grid.IsCollidable(g.X, g.Y)) return {};

  detail::SearchPool& pool = grid.search();
  const int32_t start = grid.Index(s.X, s.Y);
  const int32_t goal = grid.Index(g.X, g.Y);
  const int width = grid.Width();
  pool.cost[start] = 0;
  pool.touched.push_back(start);
  pool.cameFrom[start] = start;
  pool.open.Push({start, grid.BorderedIndex(s.X, s.Y), 0, heuristic(s.X, s.Y, g.X, g.Y)});
  if (start == goal) return {};

  const detail::RowOf rowOf(width);
  const detail::NeighbourSteps steps(grid);
  const uint8_t* flags = grid.Bordered();
  double* cost = pool.cost.data();
  int32_t* cameFrom = pool.cameFrom.data();
  bool reached = false;
  while (!pool.open.Empty()) {
    const detail::OpenItem cur = pool.open.Pop();
    const int32_t i = cur.idx;
    if (cur.cost > cost[i]) continue;  // a better route to i was found after this push
    if (i == goal) {
      reached = true;
      break;
    }
    const int y = rowOf(i);
    const int x = i - y * width;
    const unsigned open = steps.OpenMask(flags, cur.at);
    for (unsigned bits = open; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctz(bits);  // lowest first: the fixed neighbour order
      const int32_t n = i + steps.cell[k];
      const double newCost = cur.cost + detail::kNeighbours[k].step;
      if (!(newCost < cost[n])) continue;
      if (cost[n] == std::numeric_limits<double>::infinity()) pool.touched.push_back(n);
      cost[n] = newCost;
      cameFrom[n] = i;
      const double h = heuristic(x + detail::kNeighbours[k].dx, y + detail::kNeighbours[k].dy, g.X, g.Y);
      pool.open.Push({n, cur.at + steps.at[k], newCost, newCost + h});
    }
  }
  if (!reached) return {};

  // Walk the predecessors twice: once to size the result, once to fill it from the back.
  size_t length = 0;
  for (int32_t c = goal; c != start; c = pool.cameFrom[c]) ++length;
  std::vector<Point> path(length);
  for (int32_t c = goal; c != start; c = pool.cameFrom[c]) path[--length] = Point{c % width, c / width};
  return path;
}

}  // namespace corv::pathfinding
