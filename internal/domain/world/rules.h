// What the world's rules share among themselves and with their tests, never with the rest of the
// game: the rule constants that more than one rule reads, each with its one home and reason, and
// the small helpers of several parts.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "internal/domain/world/world.h"

namespace corv::world {

// How far from a deposit's centre an extractor's centre may stand and still tap it. Mining and
// the placement check share it, so every extractor that may be placed also mines.
inline constexpr double kDepositReach = 56;

// Steps a unit whose path search failed waits before it searches again (one second of game time):
// long enough that a blocked crowd does not search every step, short enough that a unit whose way
// opens moves on without looking stuck. Both the walking and the chasing rules back off by it.
inline constexpr uint32_t kPathRetrySteps = 20;

// Fog and visibility: the sight radius of a unit, or of a building scaled by its progress while
// under construction; 0 for anything else.
double sightOf(const unit::CombatTarget& t);

// The gap between t and a body of width w centred at (x, y); 0 when they touch or overlap.
double edgeDistance(const unit::CombatTarget& t, double x, double y, double w);
// The free cell nearest to (column, row) within maxRing rings, never the cell itself.
std::optional<pathfinding::Point> nearestOpenCell(const pathfinding::Grid& g, int column, int row,
                                                  int maxRing);

// Whether a structure of type t must stand on its owner's silk: every Rivuziva structure but the
// Egg Sac and the Silk Extractor.
bool needsSilk(building::BuildingType t);

// Vavuzoviv structures that stop working outside power: all but the Foundry, the Battery Bank and
// the Drill Rig.
bool needsPower(building::BuildingType t);
// The Foundry and the Battery Bank, which raise power fields.
bool powerSource(building::BuildingType t);
// Vavuzoviv ground fighters that brace when they stand still.
bool braces(const unit::Unit& u);
// Whether u may shoot now: braced, or of a type that need not brace.
bool canFire(const unit::Unit& u);
// The brace bonus alone: Range × 1.2, Armor + 2.
void applyBrace(unit::Unit& u);
// Braces or unbraces u, adding or taking off the bonus.
void setBraced(unit::Unit& u, bool on);
// The grid cells whose centres lie strictly inside a box, or the one under its centre when none
// does.
CellRange footprintCells(double x, double y, double w, double h);

template <typename Test>
bool World::lineOpen(const Test& solid, double x0, double y0, double x1, double y1) const {
  constexpr double kC = pathfinding::kCellSize;
  auto cellOf = [](double v) {
    const double f = std::floor(v / kC);
    if (!(f > -(1 << 30))) return -(1 << 30);
    if (f > (1 << 30)) return 1 << 30;
    return static_cast<int>(f);
  };
  int cx = cellOf(x0), cy = cellOf(y0);
  const int ex = cellOf(x1), ey = cellOf(y1);
  const double dx = x1 - x0, dy = y1 - y0;
  const int sx = dx < 0 ? -1 : 1;
  const int sy = dy < 0 ? -1 : 1;
  double tMaxX = INFINITY, tDeltaX = INFINITY, tMaxY = INFINITY, tDeltaY = INFINITY;
  if (dx != 0) {
    tMaxX = (kC * cx + (sx == 1 ? kC : 0) - x0) / dx;
    tDeltaX = kC / std::abs(dx);
  }
  if (dy != 0) {
    tMaxY = (kC * cy + (sy == 1 ? kC : 0) - y0) / dy;
    tDeltaY = kC / std::abs(dy);
  }
  for (;;) {
    if (solid(cx, cy)) return false;
    if (cx == ex && cy == ey) return true;
    if (tMaxX < tMaxY) {
      cx += sx;
      tMaxX += tDeltaX;
    } else if (tMaxY < tMaxX) {
      cy += sy;
      tMaxY += tDeltaY;
    } else {
      // Through a corner: both cells beside it must be free.
      if (solid(cx + sx, cy) || solid(cx, cy + sy)) return false;
      cx += sx;
      cy += sy;
      tMaxX += tDeltaX;
      tMaxY += tDeltaY;
    }
    if (tMaxX > 1 && tMaxY > 1 && !(cx == ex && cy == ey)) {
      // Rounding carried the walk off the segment's cells: only the end cell is left to decide.
      return !solid(ex, ey);
    }
  }
}

}  // namespace corv::world
