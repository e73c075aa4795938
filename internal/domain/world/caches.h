// Per-step caches of the movement and targeting rules: the spatial index of living entities, the
// routes of units walking toward a point, the flow-field cache of path requests and the buffers
// of the separation pass. None of it is saved; a loaded world starts without it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "internal/domain/pathfinding/flow_field.h"
#include "internal/domain/pathfinding/grid.h"
#include "internal/domain/unit/unit.h"

namespace corv::world {

// A square of 128 × 128 world units of the spatial index.
struct spatialCell {
  int x = 0;
  int y = 0;

  friend bool operator==(const spatialCell&, const spatialCell&) = default;
};

struct spatialCellHash {
  size_t operator()(const spatialCell& c) const noexcept {
    return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(c.x)) << 32) |
                                 static_cast<uint32_t>(c.y));
  }
};

// One indexed entity; unit is set when it is a unit.
struct indexed {
  unit::CombatTarget* target = nullptr;
  unit::Unit* unit = nullptr;
};

// The spatial hash of every living unit and building, rebuilt at the first query of a step.
// Entities are bucketed by where their centre stood then; queries read current positions and
// liveness and widen their radius by 32 so entities that moved a little since are still found.
struct targetIndex {
  static constexpr double kCell = 128;
  static constexpr double kPad = 32;

  std::unordered_map<spatialCell, std::vector<indexed>, spatialCellHash> cells;
  double maxHalfWidth = 0;
  uint32_t tick = 0;
  bool built = false;

  void clear();
  void insert(unit::CombatTarget* t, unit::Unit* u);

  // The nearest living entity not owned by `exclude` whose centre lies within radius + 32 of
  // (x, y) and that `accept` (when given) takes; a tie goes to the lower ID. accept is asked only
  // about candidates that would improve on the best so far.
  unit::CombatTarget* nearest(int exclude, const std::function<bool(const unit::CombatTarget&)>& accept, double x,
                              double y, double radius) const;
  // nearest with the acceptance test inlined, for the searches made many times per step.
  template <typename Accept>
  unit::CombatTarget* nearestIf(int exclude, Accept&& accept, double x, double y, double radius) const;
  // Every living entity whose centre lies within radius of (x, y), in ascending ID order, with its
  // centre distance.
  void forEachWithin(const std::function<void(unit::CombatTarget&, double)>& fn, double x, double y,
                     double radius) const;
  // Every indexed unit in the cells near (x, y), dead or alive, in visiting order, until fn
  // returns false. Callers test distance and liveness themselves.
  template <typename Fn>
  void forEachUnitWithin(Fn&& fn, double x, double y, double radius) const;

 private:
  template <typename Fn>
  void visit(double x, double y, double radius, Fn&& fn) const;
};

template <typename Fn>
void targetIndex::visit(double x, double y, double radius, Fn&& fn) const {
  const double p = radius + kPad;
  const int x0 = static_cast<int>(std::floor((x - p) / kCell));
  const int x1 = static_cast<int>(std::floor((x + p) / kCell));
  const int y0 = static_cast<int>(std::floor((y - p) / kCell));
  const int y1 = static_cast<int>(std::floor((y + p) / kCell));
  for (int cy = y0; cy <= y1; ++cy) {
    for (int cx = x0; cx <= x1; ++cx) {
      const auto it = cells.find(spatialCell{cx, cy});
      if (it == cells.end()) continue;
      for (const indexed& e : it->second) {
        if (!fn(e)) return;
      }
    }
  }
}

template <typename Accept>
unit::CombatTarget* targetIndex::nearestIf(int exclude, Accept&& accept, double x, double y, double radius) const {
  const double p = radius + kPad;
  const double p2 = p * p;
  unit::CombatTarget* best = nullptr;
  double bestD2 = 0;
  visit(x, y, radius, [&](const indexed& e) {
    unit::CombatTarget* c = e.target;
    if (!c->IsAlive() || c->GetOwnerID() == exclude) return true;
    const auto [cx, cy] = c->Center();
    const double d2 = (cx - x) * (cx - x) + (cy - y) * (cy - y);
    if (d2 > p2) return true;
    if (best != nullptr && (d2 > bestD2 || (d2 == bestD2 && c->GetID() > best->GetID()))) return true;
    if (!accept(*c)) return true;
    best = c;
    bestD2 = d2;
    return true;
  });
  return best;
}

template <typename Fn>
void targetIndex::forEachUnitWithin(Fn&& fn, double x, double y, double radius) const {
  visit(x, y, radius, [&](const indexed& e) { return e.unit == nullptr || fn(*e.unit); });
}

// The path a unit walking toward a point is following.
struct route {
  pathfinding::Point goal;              // the cell of the target centre
  std::vector<pathfinding::Point> path;  // cells still to visit
};

// Buffers of the separation pass, kept between steps.
struct separator {
  std::vector<unit::Unit*> units;   // this step's ground units
  std::vector<double> drawn;        // their drawn widths
  std::vector<char> worker;         // whether each is a worker
  std::vector<std::vector<int>> cells;  // per 64-unit bucket: indices into units
  std::vector<int> used;            // buckets whose lists are not empty
  int cellsW = 0;
  int cellsH = 0;

  int bucketIndex(int col, int row) const { return row * cellsW + col; }
};

// The flow-field cache of path requests.
struct flowCache {
  // By goal cell; an empty optional remembers a goal no field could be built for.
  std::unordered_map<pathfinding::Point, std::optional<pathfinding::FlowField>, pathfinding::PointHash> fields;
  // A* searches made toward each goal cell since the last reset.
  std::unordered_map<pathfinding::Point, int, pathfinding::PointHash> requests;
};

}  // namespace corv::world
