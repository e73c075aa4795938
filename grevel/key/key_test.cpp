/*
 * Checks that a key's event numbers are distinct, stable and agreed on by threads asking at once,
 * and that State tracks keys through presses, releases and repeats of either.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "grevel/key/events.h"
#include "grevel/key/state.h"

namespace grevel::key {
namespace {

TEST(KeyEvents, PerKeyNumbersAreStableAndDistinct) {
  auto downA = Down(0x04);
  EXPECT_EQ(Down(0x04).UnsafeEventID, downA.UnsafeEventID);
  EXPECT_EQ(Down(0x04).UnsafeEventID, downA.UnsafeEventID);
  // A set drops duplicates, so a size of 7 proves that the three directions of one key, another
  // key and the three general events all differ.
  std::set<int64_t> ids{downA.UnsafeEventID,      Up(0x04).UnsafeEventID, Held(0x04).UnsafeEventID,
                        Down(0x05).UnsafeEventID, AnyDown.UnsafeEventID,  AnyUp.UnsafeEventID,
                        AnyHeld.UnsafeEventID};
  EXPECT_EQ(ids.size(), 7u);
  // The general events are registered one after another in the header; a registration placed
  // between them would break this.
  EXPECT_EQ(AnyUp.UnsafeEventID, AnyDown.UnsafeEventID + 1);
  EXPECT_EQ(AnyHeld.UnsafeEventID, AnyUp.UnsafeEventID + 1);
}

TEST(KeyEvents, ConcurrentFirstRequestsAgree) {
  constexpr Code kCode = 0x1234;  // a code nobody else asks for
  std::vector<int64_t> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); i++) {
    // Each thread writes its own element, so the vector needs no lock, and it is read only after
    // the joins.
    threads.emplace_back([&got, i] { got[i] = Up(kCode).UnsafeEventID; });
  }
  for (auto& t : threads) t.join();
  for (auto id : got) EXPECT_EQ(id, got[0]);
}

TEST(KeyState, DownUpAndAbsentKeys) {
  State s;
  EXPECT_FALSE(s.IsDown(0x04));
  s.SetUp(0x04);  // released before it was ever pressed
  EXPECT_FALSE(s.IsDown(0x04));
  s.SetDown(0x04);
  s.SetDown(0x2C);
  EXPECT_TRUE(s.IsDown(0x04));
  EXPECT_TRUE(s.IsDown(0x2C));
  s.SetDown(0x04);  // pressing twice keeps it down once
  s.SetUp(0x04);
  EXPECT_FALSE(s.IsDown(0x04));
  EXPECT_TRUE(s.IsDown(0x2C));
}

}  // namespace
}  // namespace grevel::key
