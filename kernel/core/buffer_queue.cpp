#include "kernel/core/buffer_queue.h"

#include <atomic>

#include "kernel/core/card_model.h"
#include "kernel/core/transfer_engine.h"

namespace zel44::core {
namespace {

// The head and a block's queue mark are read without the queue's lock (by the
// transfer, and by an add-buffer request looking at a block that may sit in
// another queue), so both are published with release and read with acquire.
void set_head(BufferQueue* queue, QueuedBuffer* block) {
  std::atomic_ref<QueuedBuffer*>(queue->head).store(block, std::memory_order_release);
}

void set_queue_mark(QueuedBuffer* block, BufferQueue* queue) {
  std::atomic_ref<BufferQueue*>(block->queue).store(queue, std::memory_order_release);
}

BufferQueue* queue_mark(QueuedBuffer* block) {
  return std::atomic_ref<BufferQueue*>(block->queue).load(std::memory_order_acquire);
}

}  // namespace

QueuedBuffer* queue_head(BufferQueue* queue) {
  return std::atomic_ref<QueuedBuffer*>(queue->head).load(std::memory_order_acquire);
}

bool AddBufToQueue(DevStruc* /*device*/, BufferQueue* queue, QueuedBuffer* block) {
  SpinLockHold hold(&queue->lock);
  if (queue_mark(block) != nullptr) {
    return false;
  }
  block->next = nullptr;
  set_queue_mark(block, queue);
  QueuedBuffer* last = queue_head(queue);
  if (last == nullptr) {
    set_head(queue, block);
  } else {
    while (last->next != nullptr) {
      last = last->next;
    }
    last->next = block;
  }
  return true;
}

void RemoveBufFromQueue(DevStruc* device, BufferQueue* queue, std::uint32_t acknowledge) {
  QueuedBuffer* block = nullptr;
  {
    SpinLockHold hold(&queue->lock);
    block = queue_head(queue);
    if (block == nullptr) {
      return;
    }
    set_head(queue, block->next);
    set_queue_mark(block, nullptr);
  }
  // Filled after the queue's lock is released; the caller's transfer and group
  // locks may still be held, which NotifyApplication allows.
  NotifyRecord& n = block->notification;
  n.free_after_delivery = 0;
  n.message = TNotifyMessage{};
  n.message.AckWanted = acknowledge;
  n.message.HeaderValue = block->header_value;
  n.message.BytesDone = block->header_copy != nullptr ? block->header_copy->BytesRecorded : 0;
  n.message.MessageCode = device->direction == kDirectionInput ? WIM_DATA : WOM_DONE;
  NotifyApplication(&n);
}

void ClearQueue(DevStruc* device, BufferQueue* queue) {
  while (queue_head(queue) != nullptr) {
    RemoveBufFromQueue(device, queue, 1);
  }
}

// The fully converted current buffer goes to the tail of the played queue and
// its successor becomes the current buffer. It leaves the pending queue before it
// joins the played queue, so it is in one queue at a time; the pending-queue lock
// is held throughout, the played-queue lock is taken inside it.
bool MoveToPlayedQueue(DevStruc* output) {
  SpinLockHold hold(&output->pending_queue.lock);
  QueuedBuffer* block = queue_head(&output->pending_queue);
  if (block == nullptr) {
    return true;
  }
  QueuedBuffer* next = block->next;
  set_queue_mark(block, nullptr);
  static_cast<void>(AddBufToQueue(output, &output->played_queue, block));
  set_head(&output->pending_queue, next);
  return true;
}

std::uint32_t BuffersInQueue(DevStruc* /*device*/, BufferQueue* queue) {
  SpinLockHold hold(&queue->lock);
  return queue_head(queue) != nullptr ? 1 : 0;
}

}  // namespace zel44::core
