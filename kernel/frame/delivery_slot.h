#pragma once
// A buffer's notification record as the delivery path keeps it: its place in
// its open's delivery queue and whether a delivery of it is armed, queued or
// under way. The add-buffer request arms it, the unprepare request frees a
// block only while it is idle, and the delivery (notification.h) gives it
// back before the library can see the message.
#include <atomic>

#include "kernel/core/buffer_queue.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// One delivery work item per open runs that open's records in order, so a
// record's own work-item room holds its place in the open's queue instead.
struct DeliverySlot {
  core::NotifyRecord* next;
  LONGLONG ready_deadline;  // system time by which the library must be ready
  LONG busy;                // armed, queued or delivering
};
static_assert(sizeof(DeliverySlot) <= sizeof(core::WorkItemStorage));
static_assert(alignof(DeliverySlot) <= alignof(core::WorkItemStorage));

inline DeliverySlot* slot_of(core::NotifyRecord* record) {
  return reinterpret_cast<DeliverySlot*>(record->work_item.bytes);
}
inline const DeliverySlot* slot_of(const core::NotifyRecord* record) {
  return reinterpret_cast<const DeliverySlot*>(record->work_item.bytes);
}

// The add-buffer request takes the block's notification for `request`. Refused
// (false, nothing changed) while an earlier delivery of the record is queued or
// under way.
bool arm_notification(core::NotifyRecord* record, PIRP request);
// Gives the record back when the block did not reach a queue after all.
void disarm_notification(core::NotifyRecord* record);
// True when no delivery of the record is queued or under way: the block may be
// added again or freed. A delivery is done with the record before the library
// can see its message.
bool notification_idle(const core::NotifyRecord* record);

}  // namespace zel44::frame
