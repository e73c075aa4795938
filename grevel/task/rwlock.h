// A read-write lock that prefers writers: once a writer waits, readers that arrive after
// it wait too, so a steady stream of readers cannot keep a writer out for ever. The
// standard shared mutex gives no such promise. Use it with std::shared_lock for readers
// and std::unique_lock / std::scoped_lock for writers.
#pragma once

#include <condition_variable>
#include <mutex>

namespace grevel::task {

class RWLock {
 public:
  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

  // Writers blocked in lock() right now, for tests and diagnostics.
  int WritersWaiting();

 private:
  std::mutex mu_;
  std::condition_variable readersCv_;
  std::condition_variable writersCv_;
  int readers_ = 0;         // readers holding the lock
  int writersWaiting_ = 0;  // writers queued for the lock
  bool writer_ = false;     // a writer holds the lock
};

}  // namespace grevel::task
