/*
 * Keeps queued work items in two queues under one mutex and runs them on worker threads or in a
 * calling thread. An item enters queued_ and its queue's deque together, and pop() takes it out of
 * both. Its routine then runs with the mutex free, listed in running_ until it returns.
 * worker_loop() drives this when threads were asked for; the run methods do the same work in the
 * caller's thread.
 */
#include <algorithm>
#include <sstream>

#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"
#include "platform/nt/work_queues.h"

namespace nt {

WorkQueues::WorkQueues(unsigned critical_workers, unsigned delayed_workers, bool threads, ManualClock* manual)
    : manual_(manual) {
  // At least one worker is counted even without threads, since run_nested uses the count as its
  // depth limit and would run nothing at 0.
  critical_.worker_count = std::max(1u, critical_workers);
  delayed_.worker_count = std::max(1u, delayed_workers);
  if (!threads) return;
  for (Queue* q : {&critical_, &delayed_}) {
    for (unsigned i = 0; i < q->worker_count; ++i) q->workers.emplace_back([this, q] { worker_loop(*q); });
  }
}

WorkQueues::~WorkQueues() {
  {
    // Setting the flag under the mutex keeps a worker from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  for (Queue* q : {&critical_, &delayed_}) {
    q->cv.notify_all();
    for (std::thread& t : q->workers) t.join();
  }
}

void WorkQueues::queue(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE type) {
  Queue& q = queue_of(type);
  bool twice = false;
  {
    std::lock_guard lock(mutex_);
    // The set spans both queues, so an item waiting in one is also refused by the other.
    twice = !queued_.insert(item).second;
    if (!twice) q.items.push_back(item);
    // Taken before the mutex is released, so no worker can finish the item and give the share back
    // first.
    if (!twice && manual_ != nullptr) manual_->add_busy();
  }
  if (twice) {
    std::ostringstream out;
    out << "ExQueueWorkItem(" << static_cast<void*>(item) << ") while the item is still queued";
    // Reported with the mutex free, because the handler is foreign code that may call back into
    // the queues.
    report_breach(Rule::WorkItemQueuedTwice, out.str());
    return;
  }
  q.cv.notify_one();
}

// The routine and parameter are read when the item leaves the queue: from then
// on its memory belongs to the driver again (the routine often frees it).
bool WorkQueues::pop(Queue& q, PWORKER_THREAD_ROUTINE& routine, PVOID& parameter) {
  // The caller must hold mutex_. Erasing the item from queued_ before its routine runs lets the
  // routine queue the same item again.
  if (q.items.empty()) return false;
  PWORK_QUEUE_ITEM item = q.items.front();
  q.items.pop_front();
  queued_.erase(item);
  routine = item->WorkerRoutine;
  parameter = item->Parameter;
  return true;
}

void WorkQueues::run_item(PWORKER_THREAD_ROUTINE routine, PVOID parameter) {
  model::ThreadContext& t = model::current_thread();
  const KIRQL level = t.irql;
  const std::size_t locks = t.held.size();
  std::multiset<PWORKER_THREAD_ROUTINE>::iterator running;
  {
    std::lock_guard lock(mutex_);
    // A multiset, since several threads may run the same routine at once; erasing by iterator
    // later removes just this entry.
    running = running_.insert(routine);
  }
  routine(parameter);
  {
    std::lock_guard lock(mutex_);
    running_.erase(running);
  }
  if (t.irql != level || t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "a work item returned at level " + std::to_string(t.irql) + " holding " +
                                              std::to_string(t.held.size() - locks) + " spin lock(s)");
    model::set_irql(t, level);
  }
}

void WorkQueues::worker_loop(Queue& q) {
  if (manual_ != nullptr) model::current_thread().participates = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    q.cv.wait(lock, [&] { return stop_ || !q.items.empty(); });
    if (stop_) return;
    PWORKER_THREAD_ROUTINE routine = nullptr;
    PVOID parameter = nullptr;
    if (!pop(q, routine, parameter)) continue;
    lock.unlock();
    run_item(routine, parameter);
    if (manual_ != nullptr) manual_->remove_busy();  // taken when it was queued
    lock.lock();
  }
}

// The depth belongs to the calling thread. With two workers, an outer call raises it from 0 to 1
// and one made inside an item to 2; a third level returns at once. Items are popped one by one, so
// those queued meanwhile run too.
void WorkQueues::run_nested(Queue& q, int& depth) {
  if (model::current_thread().irql != PASSIVE_LEVEL) return;
  if (depth >= static_cast<int>(q.worker_count)) return;
  ++depth;
  for (;;) {
    PWORKER_THREAD_ROUTINE routine = nullptr;
    PVOID parameter = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!pop(q, routine, parameter)) break;
    }
    run_item(routine, parameter);
  }
  --depth;
}

void WorkQueues::run_critical_here() { run_nested(critical_, model::current_thread().critical_depth); }

// Unlike run_nested, this checks neither level nor depth and leaves the thread's depth counter
// alone.
std::size_t WorkQueues::run_delayed() {
  std::size_t ran = 0;
  for (;;) {
    PWORKER_THREAD_ROUTINE routine = nullptr;
    PVOID parameter = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!pop(delayed_, routine, parameter)) break;
    }
    run_item(routine, parameter);
    ++ran;
  }
  return ran;
}

void WorkQueues::run_delayed_here() { run_nested(delayed_, model::current_thread().delayed_depth); }

std::size_t WorkQueues::pending(WORK_QUEUE_TYPE type) {
  std::lock_guard lock(mutex_);
  return queue_of(type).items.size();
}

bool WorkQueues::queued_in(const void* begin, std::size_t size) {
  std::lock_guard lock(mutex_);
  for (PWORK_QUEUE_ITEM item : queued_) {
    if (model::address_in_block(item, begin, size)) return true;
  }
  return false;
}

bool WorkQueues::routine_running_in(const void* begin, const void* end) {
  std::lock_guard lock(mutex_);
  for (PWORKER_THREAD_ROUTINE routine : running_) {
    if (model::address_in(reinterpret_cast<const void*>(routine), begin, end)) return true;
  }
  return false;
}

bool WorkQueues::routine_queued_in(const void* begin, const void* end) {
  std::lock_guard lock(mutex_);
  // Reading the routine out of the item relies on its memory staying valid for as long as it is
  // queued.
  for (PWORK_QUEUE_ITEM item : queued_) {
    if (model::address_in(reinterpret_cast<const void*>(item->WorkerRoutine), begin, end)) return true;
  }
  return false;
}

}  // namespace nt

extern "C" {

void ExQueueWorkItem(PWORK_QUEUE_ITEM WorkItem, WORK_QUEUE_TYPE QueueType) {
  nt::model::kernel().work->queue(WorkItem, QueueType);
}

}  // extern "C"
