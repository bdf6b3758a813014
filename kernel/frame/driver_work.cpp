/*
 * Keeps the count of work items in the driver context, which DrvCleanup polls until it is 0.
 */
#include "kernel/frame/driver_work.h"

#include <atomic>

#include "kernel/frame/frame_routines.h"

namespace zel44::frame {

namespace {

constexpr ULONG kPollMilliseconds = 2;

}  // namespace

void queue_driver_work(DriverContext* context, PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queue) {
  // Counted before queueing: the routine could otherwise end first, and its decrement take the
  // count from 0 to -1.
  InterlockedIncrement(&context->work_items);
  ExQueueWorkItem(item, queue);
}

void driver_work_done(DriverContext* context) { InterlockedDecrement(&context->work_items); }

void wait_for_driver_work(DriverContext* context) {
  while (std::atomic_ref<LONG>(context->work_items).load(std::memory_order_acquire) != 0) {
    kwSleep(kPollMilliseconds);
  }
}

}  // namespace zel44::frame
