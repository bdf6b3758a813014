#pragma once
// DPC queues, one per simulated processor.
//
// On the real clock each processor has a thread that runs its queue at
// DISPATCH_LEVEL. A DPC is queued on the processors in turn, so one queued
// again while it runs elsewhere can run twice at once, as on a multiprocessor.
// On the virtual clock the queues drain in whichever thread drops below
// DISPATCH_LEVEL next (the thread that queued at PASSIVE_LEVEL, the thread the
// interrupt routine interrupted, the advancing thread).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/nt/ke.h"

namespace nt {

class ManualClock;

class DpcQueues {
 public:
  // On the manual clock a queued or running DPC holds a busy share.
  DpcQueues(unsigned processors, bool threads, ManualClock* manual = nullptr);
  ~DpcQueues();
  DpcQueues(const DpcQueues&) = delete;
  DpcQueues& operator=(const DpcQueues&) = delete;

  bool insert(PRKDPC dpc, PVOID argument1, PVOID argument2);
  bool remove(PRKDPC dpc);
  // Virtual clock: runs every queued DPC in the calling thread (below DISPATCH_LEVEL).
  void drain_here();
  bool any_queued() const { return queued_.load(std::memory_order_acquire) > 0; }
  bool queued_in(const void* begin, std::size_t size);
  // A queued DPC whose routine lies in [begin, end).
  bool routine_queued_in(const void* begin, const void* end);
  std::uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }

 private:
  bool pop(unsigned processor, KDPC& copy, PRKDPC& original);
  void run_one(PRKDPC original, const KDPC& copy);
  void processor_loop(unsigned processor);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::deque<PRKDPC>> queues_;
  std::vector<std::thread> threads_;
  unsigned next_ = 0;
  bool stop_ = false;
  std::atomic<int> queued_{0};
  std::atomic<std::uint64_t> runs_{0};
  ManualClock* manual_ = nullptr;
};

}  // namespace nt
