// Slots of a group order: where each unit of a group heads relative to the ordered point.
#pragma once

#include <utility>
#include <vector>

namespace corv::pathfinding {

// n offsets (x, y) laid out in a block of ceil(√n) columns, rows filled left to right from the
// top, the block centred on the ordered point and a short last row starting at the left edge.
// Slots are `spacing` apart; a spacing of 0 or less means 28. No slots for n ≤ 0; a lone unit
// goes to the point itself. Callers add offset i to the point for the i-th unit of their list.
std::vector<std::pair<double, double>> FormationOffsets(int n, double spacing);

}  // namespace corv::pathfinding
