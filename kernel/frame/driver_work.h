#pragma once
// The driver's own system work items (an open's deliveries, a cancelled
// open's cancellation): each is counted from its queueing to the end of its
// routine, so that the unload waits until no work item of the driver is
// queued or running before it frees what they use.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// Counts the item and queues it. Any level up to dispatch.
void queue_driver_work(DriverContext* context, PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queue);
// The item's routine ends: its very last call, after which it touches nothing
// of the driver's.
void driver_work_done(DriverContext* context);
// Until every counted item has ended, polling every 2 ms. Passive level.
void wait_for_driver_work(DriverContext* context);

}  // namespace zel44::frame
