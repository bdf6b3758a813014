#pragma once
// The kernel block of one prepared client buffer, its notification record, and
// the per-device first-in first-out queues that hold the blocks.
#include <cstdint>

#include "kernel/core/kernel_services.h"
#include "shared/token.h"
#include "shared/wave_header.h"
#include "shared/wave_open.h"

namespace zel44::core {

struct BufferQueue;
struct DevStruc;
struct UserInstance;

// Room inside each notification record for the frame's system work item, so that
// completing a buffer in the DPC allocates nothing. The frame checks at compile
// time that its work item fits.
struct WorkItemStorage {
  alignas(16) unsigned char bytes[64];
};

// What the notification path delivers for one completed buffer.
struct NotifyRecord {
  // Lands unchanged in bytes 0-31 of the open's mailbox.
  TNotifyMessage message;
  // 0 in every record inside a QueuedBuffer: the path leaves it alone afterwards.
  std::uint32_t free_after_delivery;
  UserInstance* instance;  // the open that prepared the buffer
  void* request;           // the pending add-buffer request this buffer completes
  WorkItemStorage work_item;
};

// Created zero-filled by the prepare request and freed by the unprepare request,
// never while it is in a queue.
struct QueuedBuffer {
  // Set by the add-buffer request before the block is queued; from then on
  // the frame counts below change under the device's transfer lock.
  Token32 header_value;             // the library's token for its header, returned unchanged
  TKernelWaveHeader* header_copy;   // the add-buffer request's header copy, valid while it pends
  std::uint8_t* data_start;         // the client's data, locked for the kernel
  std::uint8_t* data_pointer;       // next host byte to convert
  std::int32_t frames_left;         // outputs: frames not yet converted into the ring
  std::int32_t frames_unplayed;     // outputs: frames not yet played; may fall below 0
  std::int32_t frames_played;       // outputs: frames played so far
  QueuedBuffer* next;               // following block of the same queue; under the queue's lock
  NotifyRecord notification;
  // Bytes of client data locked behind data_start. The engine never converts
  // beyond them, whatever the header copy claims.
  std::uint32_t data_length;
  // The queue the block is in, or null; a block is in at most one queue.
  // Written under the queue's lock (release); read whole (acquire).
  BufferQueue* queue;
};

// Linked through the blocks' next fields; no tail, no count, no limit.
struct BufferQueue {
  QueuedBuffer* head;  // written under the lock (release); the transfer reads it whole without (acquire)
  SpinLock lock;
};

// Appends the block under the queue's lock; any level up to dispatch. A block that is already in a queue
// (this one or another) is refused and left as it is: linking it again would
// make a loop or cut the queue. False when refused.
[[nodiscard]] bool AddBufToQueue(DevStruc* device, BufferQueue* queue, QueuedBuffer* block);

// Takes the head off the queue and hands its completion to the notification
// path, with `acknowledge` as the message's acknowledge-wanted word. Nothing on
// an empty queue. Any level up to dispatch; the caller holds the device's
// transfer lock, so the pass and a request never complete the same head.
// Takes the queue's lock.
void RemoveBufFromQueue(DevStruc* device, BufferQueue* queue, std::uint32_t acknowledge);

// Returns every block of the queue in queue order, each asking for the
// library's acknowledgement.
void ClearQueue(DevStruc* device, BufferQueue* queue);

// 1 when the queue holds a block, else 0.
std::uint32_t BuffersInQueue(DevStruc* device, BufferQueue* queue);

// The head as the transfer sees it without the queue's lock: either the old head
// or a block that the add-buffer request completely filled before linking it.
QueuedBuffer* queue_head(BufferQueue* queue);

}  // namespace zel44::core
