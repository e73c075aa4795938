// The caches and per-step scratch of the world's rules: ID orders, hit memory, detectors and sight
// answers, the spatial index of living entities, the routes of units walking toward a point, the
// flow-field cache of path requests and the buffers of the separation pass. None of it is saved; a
// loaded world starts without it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "internal/domain/pathfinding/flow_field.h"
#include "internal/domain/pathfinding/grid.h"
#include "internal/domain/unit/unit.h"

namespace corv::world {

// An ID list handed out by sortedUnitIDs and sortedBuildingIDs: it stays as it was when taken,
// whatever is spawned or removed while the holder walks it.
using IDList = std::shared_ptr<const std::vector<uint64_t>>;

// A cached ascending list of IDs.
struct idOrder {
  std::shared_ptr<const std::vector<uint64_t>> ids;
  bool valid = false;
};

// Who last hit a unit, and for how long that is remembered.
struct lastHit {
  uint64_t attacker = 0;
  double left = 0;
};

// A detector's disc.
struct detector {
  double x = 0;
  double y = 0;
  double radius = 0;
};

// Fog and visibility: the key of one cached answer of eyesOn (which viewer, which target, which rule).
struct sightKey {
  int viewer = 0;
  uint64_t target = 0;
  char kind = 0;  // 'h' high ground, 's' silk, 'c' canopy

  friend bool operator==(const sightKey&, const sightKey&) = default;
};
struct sightKeyHash {
  size_t operator()(const sightKey& k) const noexcept {
    return std::hash<uint64_t>()(k.target * 0x9E3779B97F4A7C15ull ^
                                 (static_cast<uint64_t>(static_cast<uint32_t>(k.viewer)) << 8) ^
                                 static_cast<uint8_t>(k.kind));
  }
};

// One indexed entity; unit is set when it is a unit. The index only reads what it holds: a rule
// that changes what it found takes the entity from the world by its ID.
struct indexed {
  const unit::CombatTarget* target = nullptr;
  const unit::Unit* unit = nullptr;
};

// The spatial index of every living unit and building, rebuilt at the first query of a step: a
// flat array of 128 × 128 cells over the world and one ring of cells around it. Entities are
// bucketed by where their centre stood then; queries read current positions and liveness and
// widen their radius by 32 so entities that moved a little since are still found.
//
// Positions and radii are clamped to the array before they become cell numbers, so a value far
// outside the world (or not finite) lands in the outer ring and a huge radius visits every cell
// once: no input makes a query run long or converts out of range.
class targetIndex {
 public:
  static constexpr double kCell = 128;
  static constexpr double kPad = 32;

  double maxHalfWidth = 0;
  uint32_t tick = 0;
  bool built = false;

  // Empties the index for a world of w × h world units, keeping each cell's storage.
  void clear(int w, int h);
  void insert(const unit::CombatTarget* t, const unit::Unit* u);

  // The nearest living entity not owned by `exclude` whose centre lies within radius + 32 of
  // (x, y) and that `accept` (when given) takes; a tie goes to the lower ID. accept is asked only
  // about candidates that would improve on the best so far.
  const unit::CombatTarget* nearest(int exclude, const std::function<bool(const unit::CombatTarget&)>& accept,
                                    double x, double y, double radius) const;
  // nearest with the acceptance test inlined, for the searches made many times per step.
  template <typename Accept>
  const unit::CombatTarget* nearestIf(int exclude, Accept&& accept, double x, double y, double radius) const;
  // Every living entity whose centre lies within radius of (x, y), in ascending ID order, with its
  // centre distance.
  void forEachWithin(const std::function<void(const unit::CombatTarget&, double)>& fn, double x, double y,
                     double radius) const;
  // Every indexed unit in the cells near (x, y), dead or alive, in visiting order, until fn
  // returns false. Callers test distance and liveness themselves.
  template <typename Fn>
  void forEachUnitWithin(Fn&& fn, double x, double y, double radius) const;

  // The cell number of a coordinate v: floor(v / 128) clamped to the outer ring [-1, last + 1];
  // NaN gives -1. Never converts a value an int cannot hold.
  static int cellOf(double v, int last) {
    const double f = std::floor(v / kCell);
    if (!(f > -1)) return -1;
    if (f > last + 1) return last + 1;
    return static_cast<int>(f);
  }

 private:
  template <typename Fn>
  void visit(double x, double y, double radius, Fn&& fn) const;
  std::vector<indexed>& at(int cx, int cy) { return cells_[static_cast<size_t>(cy + 1) * cols_ + (cx + 1)]; }
  const std::vector<indexed>& at(int cx, int cy) const {
    return cells_[static_cast<size_t>(cy + 1) * cols_ + (cx + 1)];
  }

  std::vector<std::vector<indexed>> cells_;  // row-major, cols_ × rows_, ring included
  std::vector<uint32_t> used_;               // cells holding entries
  int cols_ = 0;
  int rows_ = 0;
  int lastCol_ = -1;  // the last column and row inside the world
  int lastRow_ = -1;
};

template <typename Fn>
void targetIndex::visit(double x, double y, double radius, Fn&& fn) const {
  if (cells_.empty()) return;
  const double p = radius + kPad;
  const int x0 = cellOf(x - p, lastCol_);
  const int x1 = cellOf(x + p, lastCol_);
  const int y0 = cellOf(y - p, lastRow_);
  const int y1 = cellOf(y + p, lastRow_);
  for (int cy = y0; cy <= y1; ++cy) {
    for (int cx = x0; cx <= x1; ++cx) {
      for (const indexed& e : at(cx, cy)) {
        if (!fn(e)) return;
      }
    }
  }
}

template <typename Accept>
const unit::CombatTarget* targetIndex::nearestIf(int exclude, Accept&& accept, double x, double y,
                                                 double radius) const {
  const double p = radius + kPad;
  const double p2 = p * p;
  const unit::CombatTarget* best = nullptr;
  double bestD2 = 0;
  visit(x, y, radius, [&](const indexed& e) {
    const unit::CombatTarget* c = e.target;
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
  pathfinding::Point goal;               // the cell of the target centre
  std::vector<pathfinding::Point> path;  // cells still to visit
};

// Buffers of the separation pass, kept between steps.
struct separator {
  std::vector<unit::Unit*> units;       // this step's ground units
  std::vector<double> drawn;            // their drawn widths
  std::vector<char> worker;             // whether each is a worker
  std::vector<std::vector<int>> cells;  // per 64-unit bucket: indices into units
  std::vector<int> used;                // buckets whose lists are not empty
  int cellsW = 0;
  int cellsH = 0;

  int bucketIndex(int col, int row) const { return row * cellsW + col; }
};

// The flow-field cache of path requests.
struct flowCache {
  // By goal cell; an empty optional remembers a goal no field could be built for.
  std::unordered_map<pathfinding::Point, std::optional<pathfinding::FlowField>, pathfinding::PointHash>
      fields;
  // A* searches made toward each goal cell since the last reset.
  std::unordered_map<pathfinding::Point, int, pathfinding::PointHash> requests;
};

}  // namespace corv::world
