// The position every renderable embeds.
//
// A Vector reads its position from two cells, x and y, that live in a shared block: copying a
// Vector (by value, or through Vecer::Vec) gives a second handle on the same cells, so the two
// move together. Copy() is the way to get a position of one's own.
//
// Cells are std::atomic<double>: the draw loop reads positions while scene tasks and handlers
// move things, so every read and write of a cell is a single atomic load or store (ShiftX and
// ShiftY are atomic read-modify-writes, so concurrent shifts are never lost). Reading X() then
// Y() is two separate loads; a reader racing a SetPos may see the new x with the old y, which
// for drawing means at worst one frame drawn half-moved. Ordering is relaxed: positions carry
// no other data with them.
//
// A Vector always has cells: the default Vector sits at (0, 0) over fresh cells, and a moved-from
// Vector keeps its cells (moving copies). Assigning a whole Vector swaps which cells it reads and
// is not safe while another thread reads it: move things with SetPos and the shifts. The offsets are added on
// every read and are 0 for every Vector this engine makes; Copy() does not carry them over.
#pragma once

#include <atomic>
#include <memory>

namespace grevel::physics {

// The shared storage behind one or more Vectors.
struct PosCells {
  std::atomic<double> x{0};
  std::atomic<double> y{0};

  PosCells() = default;
  PosCells(double x0, double y0) : x(x0), y(y0) {}
};

class Vector {
 public:
  // A vector at (0, 0) over fresh cells.
  Vector();
  // A vector over the given cells with the given offsets; null cells get fresh ones at (0, 0).
  explicit Vector(std::shared_ptr<PosCells> cells, double offX = 0, double offY = 0);

  Vector(const Vector&) = default;
  Vector& operator=(const Vector&) = default;

  double X() const { return cells_->x.load(std::memory_order_relaxed) + offX_; }
  double Y() const { return cells_->y.load(std::memory_order_relaxed) + offY_; }

  // Writes both cells; the offsets stay as they are.
  void SetPos(double x, double y) {
    cells_->x.store(x, std::memory_order_relaxed);
    cells_->y.store(y, std::memory_order_relaxed);
  }
  void ShiftX(double dx) { cells_->x.fetch_add(dx, std::memory_order_relaxed); }
  void ShiftY(double dy) { cells_->y.fetch_add(dy, std::memory_order_relaxed); }

  // A vector over fresh cells holding the current cell values, without the offsets.
  Vector Copy() const;

  double OffX() const { return offX_; }
  double OffY() const { return offY_; }

 private:
  std::shared_ptr<PosCells> cells_;
  double offX_ = 0;
  double offY_ = 0;
};

// A vector over two fresh cells holding x and y, offsets 0.
Vector NewVector(double x, double y);

// Anything that can hand out its position.
class Vecer {
 public:
  virtual ~Vecer() = default;
  virtual Vector Vec() const = 0;
};

}  // namespace grevel::physics
