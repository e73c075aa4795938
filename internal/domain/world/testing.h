// Helpers for the world's tests: spawning by centre and a check that a refused operation changes
// nothing. WorldTestAccess (test_access.h) is the one door to the world's private rules.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/test_access.h"
#include "internal/domain/world/world.h"

namespace corv::world {

// A new unit of type t for owner with its centre at (cx, cy).
inline unit::Unit* unitAt(World& w, unit::UnitType t, int owner, double cx, double cy) {
  const unit::Stats s = unit::StatsFor(t);
  return w.SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
}

// A new construction site of type t for owner with its centre at (cx, cy).
inline building::Building* buildingAt(World& w, building::BuildingType t, int owner, double cx, double cy) {
  const building::BuildingStats s = building::StatsFor(t);
  return w.SpawnBuilding(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
}

// A structure of type t for owner with its centre at (cx, cy), finished at once as at match set-up.
inline building::Building* finishedAt(World& w, building::BuildingType t, int owner, double cx, double cy) {
  building::Building* b = buildingAt(w, t, owner, cx, cy);
  w.CompleteBuilding(b);
  return b;
}

// A move order to the top-left position (x, y).
inline command::Command moveTo(double x, double y) {
  command::Command c;
  c.Type = command::CommandType::Move;
  c.TargetX = x;
  c.TargetY = y;
  return c;
}

// The world's JSON form, failing the test when it cannot be written.
inline std::string jsonOf(const World& w) {
  auto j = ToJSON(w);
  EXPECT_TRUE(j.ok());
  return j.ok() ? *j : std::string();
}

// Runs op, which must refuse (return false), and expects the world's saved state unchanged.
template <typename Op>
void expectRefusedUnchanged(World& w, Op&& op) {
  const std::string before = jsonOf(w);
  EXPECT_FALSE(op());
  EXPECT_EQ(jsonOf(w), before);
}

}  // namespace corv::world
