#pragma once
// The system work queues: critical and delayed, each with worker threads of
// its own on the real clock.
//
// On the virtual clock the queues are manual: critical items run in the
// advancing thread after each step (nested at most as deep as there are
// critical workers, so that as many items can wait at once as on the real
// pool), delayed items when the test drains them, outside any request, and
// after each step of a thread that runs a driver's unload routine (no request
// runs then), as the delayed workers would run them while the unload waits.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/nt/ex.h"

namespace nt {

class ManualClock;

class WorkQueues {
 public:
  // On the manual clock a queued or running item holds a busy share, and the workers
  // take part in settling (an item that waits gives its share up meanwhile).
  WorkQueues(unsigned critical_workers, unsigned delayed_workers, bool threads, ManualClock* manual = nullptr);
  ~WorkQueues();
  WorkQueues(const WorkQueues&) = delete;
  WorkQueues& operator=(const WorkQueues&) = delete;

  void queue(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE type);

  // Virtual clock: the runnable critical items, in the calling thread at PASSIVE_LEVEL.
  void run_critical_here();
  // Virtual clock: every delayed item (and what they queue in turn). Returns how many ran.
  std::size_t run_delayed();
  // Virtual clock: the delayed items, in the calling thread at PASSIVE_LEVEL,
  // nested at most as deep as there are delayed workers.
  void run_delayed_here();

  std::size_t pending(WORK_QUEUE_TYPE type);
  bool queued_in(const void* begin, std::size_t size);
  bool routine_queued_in(const void* begin, const void* end);
  // An item whose routine lies in [begin, end) is running in some thread.
  bool routine_running_in(const void* begin, const void* end);

 private:
  struct Queue {
    std::deque<PWORK_QUEUE_ITEM> items;
    std::condition_variable cv;
    std::vector<std::thread> workers;
    unsigned worker_count = 0;
  };

  Queue& queue_of(WORK_QUEUE_TYPE type) { return type == DelayedWorkQueue ? delayed_ : critical_; }
  bool pop(Queue& q, PWORKER_THREAD_ROUTINE& routine, PVOID& parameter);
  // Virtual clock: the queue's runnable items in the calling thread at
  // PASSIVE_LEVEL, nested at most as deep as the queue has workers.
  void run_nested(Queue& q, int& depth);
  void run_item(PWORKER_THREAD_ROUTINE routine, PVOID parameter);
  void worker_loop(Queue& q);

  std::mutex mutex_;
  Queue critical_;
  Queue delayed_;
  std::set<PWORK_QUEUE_ITEM> queued_;
  std::multiset<PWORKER_THREAD_ROUTINE> running_;  // the routines of the items running now
  bool stop_ = false;
  ManualClock* manual_ = nullptr;
};

}  // namespace nt
