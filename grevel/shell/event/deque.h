// The window's event queue: an unbounded first-in first-out queue of any values. The shell's
// message handling and the engine's own stop request put records in; the engine's input loop
// takes them out, waiting while it is empty. A queue with every field zero is ready.
#pragma once

#include <any>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace grevel::shell::event {

class Deque {
 public:
  // Appends the record and wakes one waiter. Never blocks for long.
  void Send(std::any event);
  // Waits until a record is queued and returns the oldest; the queue keeps no reference to it.
  std::any NextEvent();

 private:
  std::mutex mu_;
  std::condition_variable cond_;
  std::deque<std::any> back_;
};

}  // namespace grevel::shell::event
