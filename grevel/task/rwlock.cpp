/*
 * Keeps reader and writer state under one mutex, with a condition variable for each side; a queued
 * writer is counted, and while that count is above zero new readers are held off.
 */
#include "grevel/task/rwlock.h"

#include "grevel/task/pool.h"

namespace grevel::task {

void RWLock::lock() {
  std::unique_lock lock(mu_);
  if (!writer_ && readers_ == 0) {
    writer_ = true;
    return;
  }
  // Counted before the wait releases mu_, so lock_shared() already holds off new readers while
  // those inside drain.
  ++writersWaiting_;
  {
    BlockingScope blocking;
    writersCv_.wait(lock, [&] { return !writer_ && readers_ == 0; });
  }
  --writersWaiting_;
  writer_ = true;
}

bool RWLock::try_lock() {
  std::scoped_lock lock(mu_);
  if (writer_ || readers_ > 0) return false;
  writer_ = true;
  return true;
}

void RWLock::unlock() {
  {
    std::scoped_lock lock(mu_);
    writer_ = false;
  }
  // Waiting writers go first; readers re-check and find them queued.
  writersCv_.notify_one();
  readersCv_.notify_all();
}

int RWLock::WritersWaiting() {
  std::scoped_lock lock(mu_);
  return writersWaiting_;
}

void RWLock::lock_shared() {
  std::unique_lock lock(mu_);
  if (!writer_ && writersWaiting_ == 0) {
    ++readers_;
    return;
  }
  {
    BlockingScope blocking;
    readersCv_.wait(lock, [&] { return !writer_ && writersWaiting_ == 0; });
  }
  ++readers_;
}

bool RWLock::try_lock_shared() {
  std::scoped_lock lock(mu_);
  if (writer_ || writersWaiting_ > 0) return false;
  ++readers_;
  return true;
}

void RWLock::unlock_shared() {
  bool last;
  {
    std::scoped_lock lock(mu_);
    // With two readers, the first leaves 1 and wakes nobody; the second leaves 0 and wakes one
    // writer.
    last = --readers_ == 0;
  }
  if (last) writersCv_.notify_one();
}

}  // namespace grevel::task
