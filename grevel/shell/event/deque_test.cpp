/*
 * Checks the queue's order, its waiting and its use by several senders at once.
 */
#include "grevel/shell/event/deque.h"

#include <gtest/gtest.h>

#include <thread>

#include "grevel/task/signal.h"

namespace grevel::shell::event {
namespace {

TEST(Deque, FirstInFirstOutOfAnyValues) {
  Deque q;
  q.Send(1);
  q.Send(std::string("B"));
  q.Send(3.5);
  // any_cast throws unless the named type is exactly the stored one, so types are checked along
  // with order.
  EXPECT_EQ(std::any_cast<int>(q.NextEvent()), 1);
  EXPECT_EQ(std::any_cast<std::string>(q.NextEvent()), "B");
  EXPECT_EQ(std::any_cast<double>(q.NextEvent()), 3.5);
}

TEST(Deque, NextEventWaitsForASendFromAnotherTask) {
  Deque q;
  task::Signal got;
  int value = 0;
  std::thread reader([&] {
    value = std::any_cast<int>(q.NextEvent());
    got.Close();
  });
  EXPECT_FALSE(got.WaitFor(std::chrono::milliseconds(30)));  // nothing queued: still waiting
  q.Send(42);
  EXPECT_TRUE(got.WaitFor(std::chrono::seconds(5)));
  reader.join();
  // Joining first makes the reader's write to value visible here.
  EXPECT_EQ(value, 42);
}

TEST(Deque, ManyProducersLoseNothing) {
  Deque q;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; p++) {
    producers.emplace_back([&q, p] {
      for (int i = 0; i < 1000; i++) q.Send(p * 1000 + i);
    });
  }
  // Starting at -1 lets record 0 pass the strict comparison; 2005 is record 5 of producer 2.
  std::vector<int> lastOf(4, -1);
  // Takes exactly as many records as are sent; a lost one would leave NextEvent waiting.
  for (int k = 0; k < 4000; k++) {
    int v = std::any_cast<int>(q.NextEvent());
    // Each producer's records come out in the order it sent them.
    EXPECT_GT(v % 1000, lastOf[v / 1000]);
    lastOf[v / 1000] = v % 1000;
  }
  for (auto& t : producers) t.join();
}

}  // namespace
}  // namespace grevel::shell::event
