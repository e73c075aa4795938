/*
 * Derives a near-square block from the unit count, then measures each slot from the block's
 * middle.
 */
#include "internal/domain/pathfinding/formation.h"

#include <cmath>

namespace corv::pathfinding {

std::vector<std::pair<double, double>> FormationOffsets(int n, double spacing) {
  if (spacing <= 0) spacing = 28;
  if (n <= 0) return {};
  if (n == 1) return {{0, 0}};
  const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  // Integer division rounded up: n = 5 gives 3 columns and (5 + 2) / 3 = 2 rows, so midRow is 0.5.
  const int rows = (n + cols - 1) / cols;
  const double midCol = static_cast<double>(cols - 1) / 2;
  const double midRow = static_cast<double>(rows - 1) / 2;
  std::vector<std::pair<double, double>> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    out.emplace_back((static_cast<double>(i % cols) - midCol) * spacing,
                     (static_cast<double>(i / cols) - midRow) * spacing);
  }
  return out;
}

}  // namespace corv::pathfinding
