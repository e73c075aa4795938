#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Converts an already rounded cell coordinate to int. Values that are not numbers or lie far
// beyond any grid are pinned well outside every grid, so no conversion overflows.
int cellIndex(double v) {
  constexpr double kFar = 1 << 30;
  if (!(v > -kFar)) return -(1 << 30);
  if (v > kFar) return 1 << 30;
  return static_cast<int>(v);
}

}  // namespace

CellRange footprintCells(double x, double y, double w, double h) {
  auto axis = [](double start, double size, int& lo, int& hi) {
    // The cells whose centre (16·c + 8) lies strictly inside [start, start + size].
    lo = cellIndex(std::floor((start - 8) / 16) + 1);
    hi = cellIndex(std::ceil((start + size - 8) / 16));
    if (lo >= hi) {
      // No centre inside: the one cell under the box's centre.
      lo = cellIndex(std::floor((start + size / 2) / 16));
      hi = lo + 1;
    }
  };
  CellRange r;
  axis(x, w, r.C0, r.C1);
  axis(y, h, r.R0, r.R1);
  return r;
}

void World::stampFootprint(const building::Building& b, bool blocked) {
  const CellRange r = footprintCells(b.X, b.Y, b.Width, b.Height);
  const int c0 = std::max(r.C0, 0);
  const int c1 = std::min(r.C1, Grid.Width());
  const int r0 = std::max(r.R0, 0);
  const int r1 = std::min(r.R1, Grid.Height());
  for (int row = r0; row < r1; ++row) {
    for (int col = c0; col < c1; ++col) Grid.SetCollidable(col, row, blocked);
  }
}

void World::stampBlockers() {
  if (!Blockers) return;
  for (const Blocker& bl : *Blockers) {
    // Only the part of the disc's bounding box that lies inside the grid can be stamped.
    const int r0 = std::max(cellIndex(std::trunc((bl.Y - bl.R) / 16)), 0);
    const int r1 = std::min(cellIndex(std::trunc((bl.Y + bl.R) / 16)), Grid.Height() - 1);
    const int c0 = std::max(cellIndex(std::trunc((bl.X - bl.R) / 16)), 0);
    const int c1 = std::min(cellIndex(std::trunc((bl.X + bl.R) / 16)), Grid.Width() - 1);
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        const double dx = bl.X - (16.0 * col + 8);
        const double dy = bl.Y - (16.0 * row + 8);
        if (bl.R >= std::sqrt(dx * dx + dy * dy)) Grid.SetStatic(col, row);
      }
    }
  }
}

bool Plateau::Contains(double x, double y) const {
  bool in = false;
  const size_t n = Outline.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = Outline[i][0], yi = Outline[i][1];
    const double xj = Outline[j][0], yj = Outline[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

void World::stampPlateaus() {
  if (!Fog || !Plateaus || Plateaus->empty()) return;
  // Each outline's bounding box, so most cells are settled without walking an outline.
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  boxes.reserve(Plateaus->size());
  for (const Plateau& p : *Plateaus) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vec2& v : p.Outline) {
      b.x0 = std::min(b.x0, v[0]);
      b.y0 = std::min(b.y0, v[1]);
      b.x1 = std::max(b.x1, v[0]);
      b.y1 = std::max(b.y1, v[1]);
    }
    boxes.push_back(b);
  }
  const auto& plateaus = *Plateaus;
  Fog->SetHighGround([&](double x, double y) {
    for (size_t i = 0; i < plateaus.size(); ++i) {
      const Box& b = boxes[i];
      if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) continue;
      if (plateaus[i].Contains(x, y)) return true;
    }
    return false;
  });
}

void World::SetBlockers(std::vector<Blocker> list) {
  Blockers = std::move(list);
  stampBlockers();
}

void World::SetPlateaus(std::vector<Plateau> list) {
  Plateaus = std::move(list);
  stampPlateaus();
}

bool World::HighGround(double x, double y) const { return Fog && Fog->IsHigh(x, y); }

void World::Restore() {
  // Always a fresh grid and fog: every cell free, every player's fog unexplored.
  Grid = pathfinding::NewGrid(WorldW / 16 + 1, WorldH / 16 + 1);
  Fog = std::make_unique<fog::Manager>(fog::NewManager(WorldW, WorldH));
  // The maps every rule expects to exist are plain members here and exist already; the caches
  // start empty and are rebuilt on first use.
  stampBlockers();
  stampPlateaus();
  for (const auto& [id, b] : Buildings) {
    if (b.Alive) stampFootprint(b, true);
  }
  // Silk, tissue and power are not saved: lay them again, so that a loaded world that has not
  // stepped yet still has them for placement, power and drawing.
  SettleFields();
}

}  // namespace corv::world
