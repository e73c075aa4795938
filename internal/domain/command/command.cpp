/*
 * Computes one straight step toward a point.
 */
#include "internal/domain/command/command.h"

#include <cmath>

namespace corv::command {

StepResult MoveToward(double x, double y, double tx, double ty, double step) {
  const double dx = tx - x;
  const double dy = ty - y;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Testing arrival first keeps a zero distance, given a non-negative step, away from the
  // divisions below.
  if (step >= d) return StepResult{tx, ty, true};
  return StepResult{x + dx / d * step, y + dy / d * step, false};
}

}  // namespace corv::command
