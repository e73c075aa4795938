/*
 * Builds Vectors over shared position cells, replacing null cells so that later reads need no
 * check.
 */
#include "grevel/physics/vector.h"

#include <utility>

namespace grevel::physics {

Vector::Vector() : cells_(std::make_shared<PosCells>()) {}

Vector::Vector(std::shared_ptr<PosCells> cells, double offX, double offY)
    : cells_(cells ? std::move(cells) : std::make_shared<PosCells>()), offX_(offX), offY_(offY) {}

Vector Vector::Copy() const {
  // Reads the cells, not X() and Y(): cells (1, 2) with offsets (10, 20) copy as (1, 2).
  return NewVector(cells_->x.load(std::memory_order_relaxed), cells_->y.load(std::memory_order_relaxed));
}

Vector NewVector(double x, double y) { return Vector(std::make_shared<PosCells>(x, y)); }

}  // namespace grevel::physics
