#include "grevel/shape/shape.h"

#include <cmath>

namespace grevel::shape {

namespace {

// (x, y) in a w by h box, moved into the normalised square: centre at 0, y pointing up.
struct Normalised {
  double x, y;
};

Normalised Normalise(int64_t x, int64_t y, int64_t w, int64_t h) {
  int64_t hw = w / 2;
  int64_t hh = h / 2;
  return Normalised{static_cast<double>(x - hw) / static_cast<double>(hw),
                    -static_cast<double>(y - hh) / static_cast<double>(hh)};
}

}  // namespace

In Eq::Below() const {
  return In([f = f_](int64_t x, int64_t y, int64_t w, int64_t h) {
    Normalised p = Normalise(x, y, w, h);
    return f(p.x) > p.y;
  });
}

In Eq::Above() const {
  return In([f = f_](int64_t x, int64_t y, int64_t w, int64_t h) {
    Normalised p = Normalise(x, y, w, h);
    return p.y > f(p.x);
  });
}

In XRange(double low, double high) {
  return In([low, high](int64_t x, int64_t, int64_t w, int64_t) {
    double fx = static_cast<double>(x);
    double fw = static_cast<double>(w);
    return low * fw <= fx && fx <= high * fw;
  });
}

In AndIn(std::vector<In> tests) {
  return In([tests = std::move(tests)](int64_t x, int64_t y, int64_t w, int64_t h) {
    for (const In& t : tests) {
      if (!t(x, y, w, h)) return false;
    }
    return true;
  });
}

In OrIn(std::vector<In> tests) {
  return In([tests = std::move(tests)](int64_t x, int64_t y, int64_t w, int64_t h) {
    for (const In& t : tests) {
      if (t(x, y, w, h)) return true;
    }
    return false;
  });
}

namespace {

// The upper edge of the left lobe, peaking at (-0.4, 1).
double HeartA(double x) { return (x + 0.4) * (x + 0.4) * -2.2 + 1; }
// The lower left edge, running down to the point at (0, -0.8).
double HeartC(double x) { return 0.2 - std::sqrt(1 + x); }

In MakeHeart() {
  Eq a(HeartA);
  Eq b([](double x) { return HeartA(-x); });
  Eq c(HeartC);
  Eq d([](double x) { return HeartC(-x); });
  return OrIn(AndIn(XRange(0, 0.5), a.Below(), c.Above()), AndIn(XRange(0.5, 1), b.Below(), d.Above()));
}

}  // namespace

const In Heart = MakeHeart();

}  // namespace grevel::shape
