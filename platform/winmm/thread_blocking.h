#pragma once
// Blocking outside the machine's own waits. On a machine's manual clock a thread that
// is neither in a machine wait nor marked idle holds time still; a thread of the
// multimedia system that only waits for another thread (a close for the calls through
// its handle, an open for its module's lock) marks itself idle while it waits, so
// that a driver's timed wait on another thread still reaches its deadline.
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace winmm {

// Marks the calling thread idle or busy again; nothing in a process without a machine.
void mark_thread_idle(bool idle);

// Waits on cv until pred holds, idle while blocked.
template <typename Predicate>
void wait_idle(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate pred) {
  if (pred()) return;
  mark_thread_idle(true);
  cv.wait(lock, pred);
  mark_thread_idle(false);
}

// A re-entrant lock whose waiters are idle while they wait for it.
class IdleRecursiveMutex {
 public:
  void lock() {
    if (mutex_.try_lock()) return;
    ++waiters_;
    mark_thread_idle(true);
    mutex_.lock();
    mark_thread_idle(false);
    --waiters_;
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  // For tests: the threads blocked in lock() now.
  int waiters() const { return waiters_.load(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<int> waiters_{0};
};

}  // namespace winmm
