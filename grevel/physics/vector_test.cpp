#include "grevel/physics/vector.h"

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace grevel::physics {
namespace {

TEST(Vector, ReadsCellsPlusOffsets) {
  Vector v = NewVector(3, 4);
  EXPECT_EQ(v.X(), 3);
  EXPECT_EQ(v.Y(), 4);
  v.SetPos(-1, 2.5);
  v.ShiftX(10);
  v.ShiftY(-0.5);
  EXPECT_EQ(v.X(), 9);
  EXPECT_EQ(v.Y(), 2);

  auto cells = std::make_shared<PosCells>(1, 1);
  Vector off(cells, 100, 200);
  EXPECT_EQ(off.X(), 101);
  EXPECT_EQ(off.Y(), 201);
  off.SetPos(5, 6);  // offsets stay
  EXPECT_EQ(off.X(), 105);
  EXPECT_EQ(cells->x.load(), 5);
}

TEST(Vector, CopiesShareCellsButCopyDoesNot) {
  Vector a = NewVector(1, 2);
  Vector shared = a;
  Vector own = a.Copy();
  a.SetPos(7, 8);
  EXPECT_EQ(shared.X(), 7);
  EXPECT_EQ(shared.Y(), 8);
  EXPECT_EQ(own.X(), 1);
  EXPECT_EQ(own.Y(), 2);
  own.ShiftX(1);
  EXPECT_EQ(a.X(), 7);

  // Copy keeps the cell values and drops the offsets.
  Vector off(std::make_shared<PosCells>(1, 2), 10, 20);
  Vector c = off.Copy();
  EXPECT_EQ(c.X(), 1);
  EXPECT_EQ(c.Y(), 2);
  EXPECT_EQ(c.OffX(), 0);

  // A vector built without cells sits at (0, 0) and copies as (0, 0).
  Vector none(nullptr);
  EXPECT_EQ(none.Copy().X(), 0);
  EXPECT_EQ(none.Copy().Y(), 0);
  EXPECT_EQ(Vector().X(), 0);
}

TEST(Vector, MovedFromStillHasCells) {
  Vector a = NewVector(1, 2);
  Vector b = std::move(a);
  a.SetPos(3, 3);  // NOLINT: a moved-from vector stays usable
  EXPECT_EQ(b.X(), 3);
}

// Shifts from several threads while another reads: no shift is lost, and no read tears.
TEST(Vector, ConcurrentShiftsAreNotLost) {
  Vector v = NewVector(0, 0);
  constexpr int kThreads = 4;
  constexpr int kShifts = 10000;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      double x = v.X();
      ASSERT_EQ(x, std::floor(x));
      ASSERT_GE(x, 0);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; t++) {
    writers.emplace_back([v]() mutable {
      for (int i = 0; i < kShifts; i++) {
        v.ShiftX(1);
        v.ShiftY(-1);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(v.X(), kThreads * kShifts);
  EXPECT_EQ(v.Y(), -kThreads * kShifts);
}

}  // namespace
}  // namespace grevel::physics
