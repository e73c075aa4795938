#include "internal/domain/command/command.h"

#include <gtest/gtest.h>

namespace corv::command {
namespace {

TEST(Command, ZeroValueIsStopWithoutTarget) {
  Command c;
  EXPECT_EQ(c.Type, CommandType::Stop);
  EXPECT_EQ(c.TargetID, 0u);
  EXPECT_TRUE(c.Path.empty());
}

TEST(MoveToward, StepsAlongTheStraightLine) {
  struct Case {
    double x, y, tx, ty, step;
    double wantX, wantY;
    bool wantArrived;
  } cases[] = {
      {0, 0, 3, 4, 5, 3, 4, true},         // exactly the distance
      {0, 0, 3, 4, 7, 3, 4, true},         // more than the distance: lands on the target
      {0, 0, 3, 4, 2, 1.2, 1.6, false},    // part of the way
      {10, 10, 7, 6, 2, 8.8, 8.4, false},  // toward the top-left
      {5, 5, 5, 5, 0, 5, 5, true},         // already there, even with no step
      {5, 5, 5, 9, 0, 5, 5, false},        // no step, not there
  };
  for (const auto& c : cases) {
    StepResult r = MoveToward(c.x, c.y, c.tx, c.ty, c.step);
    EXPECT_DOUBLE_EQ(r.X, c.wantX) << c.tx << "," << c.ty << " step " << c.step;
    EXPECT_DOUBLE_EQ(r.Y, c.wantY) << c.tx << "," << c.ty << " step " << c.step;
    EXPECT_EQ(r.Arrived, c.wantArrived) << c.tx << "," << c.ty << " step " << c.step;
  }
}

TEST(MoveToward, ArrivalIsExact) {
  // A mover that reaches its point must stand on it bit for bit: paths drop a cell only then.
  StepResult r = MoveToward(0.1, 0.2, 1.0 / 3.0, 2.0 / 3.0, 1);
  EXPECT_TRUE(r.Arrived);
  EXPECT_EQ(r.X, 1.0 / 3.0);
  EXPECT_EQ(r.Y, 2.0 / 3.0);
}

}  // namespace
}  // namespace corv::command
