// Rounding shared by curve drawing, text measuring and window resizing.
#pragma once

namespace grevel::alg {

// x rounded half away from zero, kept as a double: 2.5 -> 3, -2.5 -> -3, -0.5 -> -1.
double RoundF64(double x);

}  // namespace grevel::alg
