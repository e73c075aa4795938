#include "internal/domain/pathfinding/flow_field.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "internal/domain/pathfinding/neighbours.h"

namespace corv::pathfinding {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

std::optional<FlowField> BuildFlowField(Grid& grid, std::vector<double>& reuse, double goalX, double goalY) {
  const Point g = ToGrid(goalX, goalY);
  if (grid.IsCollidable(g.X, g.Y)) return std::nullopt;  // also outside the grid

  const size_t cells = static_cast<size_t>(grid.Width()) * static_cast<size_t>(grid.Height());
  FlowField field;
  field.grid_ = &grid;
  field.target_ = g;
  if (reuse.size() == cells) {
    field.cost_ = std::move(reuse);
    reuse.clear();
    std::fill(field.cost_.begin(), field.cost_.end(), kInf);
  } else {
    field.cost_.assign(cells, kInf);
  }
  std::vector<double>& cost = field.cost_;
  const int32_t goal = grid.Index(g.X, g.Y);
  cost[goal] = 0;

  // Only the heap of the pool is used; the costs live in the field.
  detail::OpenList& open = grid.search().open;
  open.Push({0, goal, grid.BorderedIndex(g.X, g.Y)});
  const detail::NeighbourSteps steps(grid);
  const uint8_t* flags = grid.Bordered();
  double* c = cost.data();
  while (!open.Empty()) {
    const detail::OpenItem cur = open.Pop();
    if (cur.pri > c[cur.idx]) continue;
    const unsigned mask = steps.OpenMask(flags, cur.tag);
    for (unsigned bits = mask; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctz(bits);  // lowest first: the fixed neighbour order
      const int32_t n = cur.idx + steps.cell[k];
      const double newCost = cur.pri + detail::kNeighbours[k].step;
      if (!(newCost < c[n])) continue;
      c[n] = newCost;
      open.Push({newCost, n, cur.tag + steps.at[k]});
    }
  }
  return field;
}

std::optional<FlowField> BuildFlowField(Grid& grid, double goalX, double goalY) {
  std::vector<double> none;
  return BuildFlowField(grid, none, goalX, goalY);
}

std::vector<Point> FlowField::PathFrom(double x, double y) const {
  if (grid_ == nullptr) return {};
  const Grid& grid = *grid_;
  const size_t cells = static_cast<size_t>(grid.Width()) * static_cast<size_t>(grid.Height());
  // A released field (or one whose grid was since replaced by one of another size) has no costs
  // to descend.
  if (cost_.size() != cells) return {};

  Point c = ToGrid(x, y);
  if (!grid.Valid(c.X, c.Y) || cost_[grid.Index(c.X, c.Y)] == kInf) return {};

  std::vector<Point> path;
  while (!(c == target_)) {
    double lowest = cost_[grid.Index(c.X, c.Y)];
    Point next{};
    bool found = false;
    for (const detail::Neighbour& nb : detail::kNeighbours) {
      const int nx = c.X + nb.dx;
      const int ny = c.Y + nb.dy;
      if (!grid.Valid(nx, ny)) continue;
      // Flags are read as they stand now: a corner closed since the fill is not cut.
      if (nb.diagonal && !passableDiagonal(grid, c.X, c.Y, nx, ny)) continue;
      const double v = cost_[grid.Index(nx, ny)];
      if (v < lowest) {
        lowest = v;
        next = Point{nx, ny};
        found = true;
      }
    }
    if (!found) return {};
    path.push_back(next);
    c = next;
  }
  return path;
}

std::vector<double> FlowField::Release() {
  std::vector<double> out = std::move(cost_);
  cost_.clear();
  return out;
}

std::vector<Point> PathFrom(const std::optional<FlowField>& field, double x, double y) {
  if (!field) return {};
  return field->PathFrom(x, y);
}

}  // namespace corv::pathfinding
