#include "internal/domain/pathfinding/astar.h"

#include <limits>

#include "internal/domain/pathfinding/neighbours.h"

namespace corv::pathfinding {

std::vector<Point> FindPath(Grid& grid, double fromX, double fromY, double toX, double toY) {
  const Point s = ToGrid(fromX, fromY);
  const Point g = ToGrid(toX, toY);
  if (!grid.Valid(s.X, s.Y) || !grid.Valid(g.X, g.Y) || grid.IsCollidable(g.X, g.Y)) return {};

  detail::SearchPool& pool = grid.search();
  // Everything below works on bordered indices.
  const int32_t start = grid.BorderedIndex(s.X, s.Y);
  const int32_t goal = grid.BorderedIndex(g.X, g.Y);
  const int32_t bw = grid.BorderedWidth();
  double* cost = pool.cost.data();
  int32_t* cameFrom = pool.cameFrom.data();
  uint32_t* lastPush = pool.lastPush.data();
  int32_t* touched = pool.touched.data();
  size_t touchedCount = 0;
  uint32_t serial = pool.serial;

  cost[start] = 0;
  touched[touchedCount++] = start;
  cameFrom[start] = start;
  lastPush[start] = ++serial;
  pool.open.Push({heuristic(s.X, s.Y, g.X, g.Y), start, static_cast<int32_t>(serial)});

  const detail::RowOf rowOf(bw);
  const detail::NeighbourSteps steps(grid);
  const uint8_t* flags = grid.Bordered();
  bool reached = start == goal;
  while (!reached && !pool.open.Empty()) {
    const detail::OpenItem cur = pool.open.Pop();
    const int32_t i = cur.idx;
    // Skip an entry that a cheaper route to its cell has overtaken since it was pushed. Every
    // strict improvement pushes anew, so only a cell's latest push carries its current cost.
    if (static_cast<uint32_t>(cur.tag) != lastPush[i]) continue;
    if (i == goal) {
      reached = true;
      break;
    }
    const double c = cost[i];
    // Which neighbours this cell reaches more cheaply than known, all decided before any is
    // updated (they are distinct cells, so no update affects another's test).
    unsigned better = 0;
    for (int k = 0; k < 8; ++k) {
      better |= static_cast<unsigned>(c + detail::kNeighbours[k].step < cost[i + steps.at[k]]) << k;
    }
    better &= steps.OpenMask(flags, i);
    if (better == 0) continue;
    const int y = rowOf(i) - 1;
    const int x = i - (y + 1) * bw - 1;
    for (; better != 0; better &= better - 1) {
      const int k = __builtin_ctz(better);  // lowest first: the fixed neighbour order
      const int32_t n = i + steps.at[k];
      const double newCost = c + detail::kNeighbours[k].step;
      touched[touchedCount] = n;
      touchedCount += cost[n] == std::numeric_limits<double>::infinity();
      cost[n] = newCost;
      cameFrom[n] = i;
      lastPush[n] = ++serial;
      const double h = heuristic(x + detail::kNeighbours[k].dx, y + detail::kNeighbours[k].dy, g.X, g.Y);
      pool.open.Push({newCost + h, n, static_cast<int32_t>(serial)});
    }
  }
  pool.serial = serial;
  pool.touchedCount = touchedCount;
  if (!reached || start == goal) return {};

  // Walk the predecessors twice: once to size the result, once to fill it from the back.
  size_t length = 0;
  for (int32_t c = goal; c != start; c = cameFrom[c]) ++length;
  std::vector<Point> path(length);
  for (int32_t c = goal; c != start; c = cameFrom[c]) {
    const int y = rowOf(c) - 1;
    path[--length] = Point{c - (y + 1) * bw - 1, y};
  }
  return path;
}

}  // namespace corv::pathfinding
