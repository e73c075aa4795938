// Two-dimensional shapes as membership tests over a box of a given size, built from curves and
// combined with all-of and any-of tests.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace grevel::shape {

// In answers whether the point (x, y), in pixels from the top-left corner of a box w wide and h
// high, belongs to the shape. With one size the box is square.
class In {
 public:
  using Fn = std::function<bool(int64_t x, int64_t y, int64_t w, int64_t h)>;

  explicit In(Fn fn) : fn_(std::move(fn)) {}

  bool operator()(int64_t x, int64_t y, int64_t w) const { return fn_(x, y, w, w); }
  bool operator()(int64_t x, int64_t y, int64_t w, int64_t h) const { return fn_(x, y, w, h); }

 private:
  Fn fn_;
};

// Eq is a curve y = f(x) in the box's normalised square: x runs from -1 at the left edge to 1 at
// the right edge, and y from -1 at the bottom to 1 at the top.
class Eq {
 public:
  explicit Eq(std::function<double(double)> f) : f_(std::move(f)) {}

  double operator()(double x) const { return f_(x); }

  // Holds strictly under the curve.
  In Below() const;
  // Holds strictly above the curve.
  In Above() const;

 private:
  std::function<double(double)> f_;
};

// Holds when low * w <= x <= high * w; only the width matters.
In XRange(double low, double high);

// Holds when every test holds, asked in order up to the first that fails; no tests always hold.
In AndIn(std::vector<In> tests);
// Holds when any test holds, asked in order up to the first that holds; no tests never hold.
In OrIn(std::vector<In> tests);

template <typename... Ts>
requires(std::same_as<Ts, In>&&...) In AndIn(Ts... tests) {
  return AndIn(std::vector<In>{std::move(tests)...});
}
template <typename... Ts>
requires(std::same_as<Ts, In>&&...) In OrIn(Ts... tests) {
  return OrIn(std::vector<In>{std::move(tests)...});
}

// A heart: two round lobes at the top meeting in a notch, narrowing to a point at the bottom.
extern const In Heart;

}  // namespace grevel::shape
