// Flow fields: one Dijkstra fill outward from a goal cell that any number of units heading for
// that cell can descend, instead of each running its own search.
#pragma once

#include <optional>
#include <vector>

#include "internal/domain/pathfinding/grid.h"

namespace corv::pathfinding {

class FlowField {
 public:
  // The path from the cell of (x, y) down the field to its goal: from the first cell after the
  // start to the goal cell. Empty from the goal cell itself, from a cell outside the grid or with
  // no route to the goal, and from a field whose costs were released.
  std::vector<Point> PathFrom(double x, double y) const;

  // Hands the cost list back for reuse by the next BuildFlowField; the field is left without one.
  std::vector<double> Release();

  Point Target() const { return target_; }
  // Route length from each cell to the goal in cell units; +inf where the goal cannot be reached.
  const std::vector<double>& Cost() const { return cost_; }

 private:
  friend std::optional<FlowField> BuildFlowField(Grid&, std::vector<double>&, double, double);

  // The field refers to the grid it was built on and describes it only while the grid's version
  // is unchanged; keeping it fresh is up to whoever caches it.
  const Grid* grid_ = nullptr;
  Point target_;
  std::vector<double> cost_;
};

// Fills a field toward the cell of (goalX, goalY). No field when that cell lies outside the grid
// or is blocked. `reuse` is taken as the field's cost list (and left empty) when it holds exactly
// one entry per cell; otherwise a new list is made and `reuse` is left as it was, so a caller
// whose build failed keeps its spare list. Uses the grid's scratch storage: not reentrant.
std::optional<FlowField> BuildFlowField(Grid& grid, std::vector<double>& reuse, double goalX, double goalY);
std::optional<FlowField> BuildFlowField(Grid& grid, double goalX, double goalY);

// PathFrom on a field that may not exist: no field, no path.
std::vector<Point> PathFrom(const std::optional<FlowField>& field, double x, double y);

}  // namespace corv::pathfinding
