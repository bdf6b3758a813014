#include "kernel/frame/driver_work.h"

#include "kernel/frame/frame_services.h"

namespace zel44::frame {

namespace {

constexpr ULONG kPollMilliseconds = 2;

}  // namespace

void QueueDriverWork(DriverContext* context, PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queue) {
  InterlockedIncrement(&context->work_items);
  ExQueueWorkItem(item, queue);
}

void DriverWorkDone(DriverContext* context) { InterlockedDecrement(&context->work_items); }

void WaitForDriverWork(DriverContext* context) {
  while (__atomic_load_n(&context->work_items, __ATOMIC_ACQUIRE) != 0) {
    kwSleep(kPollMilliseconds);
  }
}

}  // namespace zel44::frame
