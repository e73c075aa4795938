// A unit's order, and the straight step every mover takes toward a point.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/domain/pathfinding/grid.h"

namespace corv::command {

// What an order tells a unit to do. Stop is also the value of "no order".
enum class CommandType : int {
  Stop = 0,
  Move = 1,
  Attack = 2,
  Gather = 3,
  Build = 4,
  AttackMove = 5,
  HoldPosition = 6,
  Patrol = 7,
};

// One order of one unit.
struct Command {
  CommandType Type = CommandType::Stop;
  double TargetX = 0;  // world point
  double TargetY = 0;
  uint64_t TargetID = 0;  // 0 = none
  int BuildType = 0;      // the building type of a build order
  // Grid cells still to walk, from the next cell to the goal; empty until a path is planned.
  std::vector<pathfinding::Point> Path;
  // The other end of a patrol, or where an attack-move began.
  double OriginX = 0;
  double OriginY = 0;
};

// Where a straight step ends.
struct StepResult {
  double X = 0;
  double Y = 0;
  bool Arrived = false;
};

// Moves from (x, y) toward (tx, ty) by at most `step`. When the step covers the distance (also
// when the distance is 0) it lands exactly on the target and reports arrival; otherwise it lands
// `step` along the straight line and reports none.
StepResult MoveToward(double x, double y, double tx, double ty, double step);

}  // namespace corv::command
