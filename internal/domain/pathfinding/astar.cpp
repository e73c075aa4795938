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
  pool.open.Push({start, 0, heuristic(s.X, s.Y, g.X, g.Y)});
  if (start == goal) return {};

  bool reached = false;
  while (!pool.open.Empty()) {
    const detail::OpenItem cur = pool.open.Pop();
    const int32_t i = cur.idx;
    if (cur.cost > pool.cost[i]) continue;  // a better route to i was found after this push
    if (i == goal) {
      reached = true;
      break;
    }
    const int x = i % width;
    const int y = i / width;
    for (const detail::Neighbour& nb : detail::kNeighbours) {
      const int nx = x + nb.dx;
      const int ny = y + nb.dy;
      if (grid.IsCollidable(nx, ny)) continue;
      if (nb.diagonal && !passableDiagonal(grid, x, y, nx, ny)) continue;
      const int32_t n = grid.Index(nx, ny);
      const double newCost = cur.cost + nb.step;
      if (!(newCost < pool.cost[n])) continue;
      if (pool.cost[n] == std::numeric_limits<double>::infinity()) pool.touched.push_back(n);
      pool.cost[n] = newCost;
      pool.cameFrom[n] = i;
      pool.open.Push({n, newCost, newCost + heuristic(nx, ny, g.X, g.Y)});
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
