/*
 * Shifts by half away from zero, then drops the fraction.
 */
#include "grevel/alg/round.h"

#include <cmath>

namespace grevel::alg {

double RoundF64(double x) {
  if (x < 0) {
    return std::ceil(x - 0.5);
  }
  return std::floor(x + 0.5);
}

}  // namespace grevel::alg
