// A small hand-made map with a wall bank and a plateau, for tests, benchmarks and review
// pictures of the terrain painters.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "internal/engine/terrainart/map.h"

namespace corv::terrainart {

inline Map DemoMap() {
  Map m;
  m.W = 2048;
  m.H = 1536;
  m.Seed = 20260903;

  // A winding bank of walls from the lower left to the upper right, its discs overlapping.
  std::vector<Disc> discs;
  for (int i = 0; i <= 40; ++i) {
    double t = i / 40.0;
    double x = 200 + 1500 * t;
    double y = 1250 - 500 * t + 140 * std::sin(t * 2 * std::numbers::pi * 1.5);
    double r = 38 + 22 * std::sin(i * 1.7) * std::sin(i * 0.6);
    discs.push_back({x, y, r});
  }
  // A lone pillar.
  discs.push_back({420, 360, 90});
  m.Walls = std::make_shared<const Walls>(NewWalls(std::move(discs)));

  // A rounded plateau with a notch, upper right of centre.
  std::vector<Vertex> outline;
  for (int i = 0; i < 24; ++i) {
    double a = i * 2 * std::numbers::pi / 24;
    double r = (i == 7 || i == 8) ? 170 : 300 + 30 * std::cos(3 * a);
    outline.push_back({1300 + r * std::cos(a), 560 + 0.8 * r * std::sin(a)});
  }
  m.High = std::make_shared<const Plateaus>(NewPlateaus({outline}));
  return m;
}

}  // namespace corv::terrainart
