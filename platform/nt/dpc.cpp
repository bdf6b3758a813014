/*
 * Queues DPCs across a fixed set of deques and runs their routines at DISPATCH_LEVEL, either in
 * per-processor threads or in a caller that drains the queues itself. Both ways take an entry with
 * pop under the one mutex and call run_one with that mutex released, so a routine may queue or
 * remove DPCs. The DPC's own Queued field records which deque holds it, and it changes together
 * with that deque. On the manual clock a busy share taken at insertion is given back on removal or
 * after the routine has run.
 */
#include <algorithm>

#include "platform/nt/dpc_queues.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

namespace nt {

// A count of 0 still gives one queue, which keeps the modulo in insert valid.
DpcQueues::DpcQueues(unsigned processors, bool threads, ManualClock* manual)
    : queues_(std::max(1u, processors)), manual_(manual) {
  if (!threads) return;
  for (unsigned p = 0; p < queues_.size(); ++p) threads_.emplace_back([this, p] { processor_loop(p); });
}

DpcQueues::~DpcQueues() {
  {
    // Setting the flag under the lock means a processor thread cannot miss it between testing its
    // condition and going to sleep. DPCs still queued are dropped, while a running routine
    // finishes before the join returns.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool DpcQueues::insert(PRKDPC dpc, PVOID argument1, PVOID argument2) {
  {
    std::lock_guard lock(mutex_);
    // A DPC that is already queued keeps its first arguments; the new ones are ignored.
    if (dpc->Queued != 0) return false;
    const unsigned processor = next_++ % queues_.size();
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    // Stored one up so that 0 can mean "not queued": with four queues and next_ at 5 the DPC goes
    // to queue 1 and Queued becomes 2.
    dpc->Queued = processor + 1;
    queues_[processor].push_back(dpc);
    queued_.fetch_add(1, std::memory_order_release);
    if (manual_ != nullptr) manual_->add_busy();
  }
  // The processors share one condition variable, so waking a single thread might pick one whose
  // own queue is empty and leave the DPC waiting.
  cv_.notify_all();
  return true;
}

bool DpcQueues::remove(PRKDPC dpc) {
  std::lock_guard lock(mutex_);
  // Also the answer for a DPC whose routine is already running, since pop has cleared the field.
  if (dpc->Queued == 0) return false;
  auto& queue = queues_[dpc->Queued - 1];
  queue.erase(std::remove(queue.begin(), queue.end(), dpc), queue.end());
  dpc->Queued = 0;
  queued_.fetch_sub(1, std::memory_order_release);
  if (manual_ != nullptr) manual_->remove_busy();
  return true;
}

// Takes the head of a processor's queue, copying what the routine needs: once
// dequeued the DPC may be queued again (or freed) by someone else.
bool DpcQueues::pop(unsigned processor, KDPC& copy, PRKDPC& original) {
  // The caller holds mutex_. Queued is cleared before the routine runs, so the routine can queue
  // its own DPC again.
  auto& queue = queues_[processor];
  if (queue.empty()) return false;
  original = queue.front();
  queue.pop_front();
  original->Queued = 0;
  copy = *original;
  queued_.fetch_sub(1, std::memory_order_release);
  return true;
}

void DpcQueues::run_one(PRKDPC original, const KDPC& copy) {
  model::ThreadContext& t = model::current_thread();
  const std::size_t locks = t.held.size();
  // The original is passed on as a pointer only; the fields come from the copy because the routine
  // may free or requeue the DPC.
  copy.DeferredRoutine(original, copy.DeferredContext, copy.SystemArgument1, copy.SystemArgument2);
  runs_.fetch_add(1, std::memory_order_relaxed);
  if (t.irql != DISPATCH_LEVEL || t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "a DPC routine returned at level " + std::to_string(t.irql) + " holding " +
                                              std::to_string(t.held.size() - locks) + " spin lock(s)");
    model::set_irql(t, DISPATCH_LEVEL);
  }
}

void DpcQueues::drain_here() {
  model::ThreadContext& t = model::current_thread();
  if (t.draining_dpcs || t.irql >= DISPATCH_LEVEL || !any_queued()) return;
  // Keeps a drain from nesting inside a routine; what a routine queues is found by a later pass of
  // this loop.
  t.draining_dpcs = true;
  const KIRQL old = t.irql;
  for (;;) {
    KDPC copy{};
    PRKDPC original = nullptr;
    bool found = false;
    {
      std::lock_guard lock(mutex_);
      for (unsigned p = 0; p < queues_.size() && !found; ++p) found = pop(p, copy, original);
    }
    if (!found) break;
    model::set_irql(t, DISPATCH_LEVEL);
    run_one(original, copy);
    model::set_irql(t, old);
  }
  t.draining_dpcs = false;
}

void DpcQueues::processor_loop(unsigned processor) {
  model::ThreadContext& t = model::current_thread();
  t.processor = processor;
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queues_[processor].empty(); });
    if (stop_) return;
    KDPC copy{};
    PRKDPC original = nullptr;
    if (!pop(processor, copy, original)) continue;
    lock.unlock();
    model::set_irql(t, DISPATCH_LEVEL);
    run_one(original, copy);
    model::set_irql(t, PASSIVE_LEVEL);
    // Released only after the routine is done, so the share covers the run as well as the time in
    // the queue.
    if (manual_ != nullptr) manual_->remove_busy();  // taken when it was queued
    lock.lock();
  }
}

bool DpcQueues::queued_in(const void* begin, std::size_t size) {
  std::lock_guard lock(mutex_);
  for (const auto& queue : queues_) {
    for (PRKDPC dpc : queue) {
      if (model::address_in_block(dpc, begin, size)) return true;
    }
  }
  return false;
}

bool DpcQueues::routine_queued_in(const void* begin, const void* end) {
  std::lock_guard lock(mutex_);
  for (const auto& queue : queues_) {
    for (PRKDPC dpc : queue) {
      if (model::address_in(reinterpret_cast<const void*>(dpc->DeferredRoutine), begin, end)) return true;
    }
  }
  return false;
}

}  // namespace nt

extern "C" {

void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->Type = 0x13;
  Dpc->Number = 0;
  Dpc->Importance = 1;
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->SystemArgument1 = nullptr;
  Dpc->SystemArgument2 = nullptr;
  // Must not be done to a DPC still in a queue: the next insert would then add it a second time.
  Dpc->Queued = 0;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  nt::Kernel::State& k = nt::model::kernel();
  if (!k.dpcs->insert(Dpc, SystemArgument1, SystemArgument2)) return FALSE;
  nt::model::ThreadContext& t = nt::model::current_thread();
  // On the virtual clock the routine may thus have run before this call returns; at DISPATCH_LEVEL
  // or above it stays queued for a later drain.
  if (k.vclock != nullptr && t.irql < DISPATCH_LEVEL) k.dpcs->drain_here();
  return TRUE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) { return nt::model::kernel().dpcs->remove(Dpc) ? TRUE : FALSE; }

}  // extern "C"
