#include "kernel/frame/wave_buffers.h"

#include "kernel/core/buffer_queue.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/wave_io.h"
#include "kernel/frame/notification.h"
#include "shared/wave_header.h"

namespace zel44::frame {

namespace {

// The block the header's reserved word names, when it was prepared under an
// open of this device made through the caller's handle.
core::QueuedBuffer* caller_block(const WaveRequest& request, const TKernelWaveHeader& header, UserInstance** owner) {
  UserInstance* instance = nullptr;
  core::QueuedBuffer* block = look_up_block(request.context(), header.Reserved, &instance);
  if (block == nullptr || !is_callers_open(request, instance)) {
    return nullptr;
  }
  *owner = instance;
  return block;
}

// Holds the device's transfer lock; the caller holds what the transfer holds
// above it (an input's group lock).
void return_queued_buffers(core::DevStruc* device, BuffersBack which) {
  core::SpinLockHold hold(&device->transfer_lock);
  if (which == BuffersBack::Head) {
    core::RemoveBufFromQueue(device, &device->pending_queue, 1);
    return;
  }
  if (which == BuffersBack::Every && device->direction == core::kDirectionOutput) {
    core::ClearQueue(device, &device->played_queue);
  }
  core::ClearQueue(device, &device->pending_queue);
}

}  // namespace

NTSTATUS prepare_buffer(const WaveRequest& request) {
  TPrepareRecord record;
  RtlCopyMemory(&record, request.system_buffer(), sizeof record);
  // Blocks are prepared only under the caller's stream: a control-only open
  // never queues one, and the driver's one table of block tokens must not be
  // fillable through the many control-only opens a handle may hold.
  UserInstance* instance = caller_instance(request, record.InstanceHandle);
  if (instance == nullptr || instance != caller_stream(request)) {
    return STATUS_INVALID_HANDLE;
  }
  if (instance->prepared_blocks >= kMaxPreparedBlocks) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  Token32 block_token = kNoToken;
  if (create_instance_block(instance, record.HeaderValue, &block_token) == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ++instance->prepared_blocks;
  record.Header.Reserved = block_token;
  RtlCopyMemory(request.system_buffer(), &record, sizeof record);
  request.irp->IoStatus.Information = sizeof record;
  return STATUS_SUCCESS;
}

NTSTATUS unprepare_buffer(const WaveRequest& request) {
  TKernelWaveHeader header;
  RtlCopyMemory(&header, request.system_buffer(), sizeof header);
  if ((header.Flags & WHDR_INQUEUE) != 0 || (header.Flags & WHDR_PREPARED) == 0 || header.Reserved == kNoToken) {
    return STATUS_SUCCESS;
  }
  UserInstance* owner = nullptr;
  if (caller_block(request, header, &owner) == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  // A block still queued or still being delivered stays.
  if (free_instance_block(owner, header.Reserved)) {
    --owner->prepared_blocks;
  }
  return STATUS_SUCCESS;
}

NTSTATUS add_buffer(const WaveRequest& request) {
  auto* header = static_cast<TKernelWaveHeader*>(request.system_buffer());
  UserInstance* owner = nullptr;
  core::QueuedBuffer* block = caller_block(request, *header, &owner);
  if (block == nullptr || owner->control_only != 0 || user_instance_closing(owner)) {
    return STATUS_INVALID_HANDLE;
  }
  if (static_cast<std::int32_t>(header->BufferLength) < 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (!arm_notification(&block->notification, request.irp)) {
    return STATUS_INVALID_PARAMETER;  // its earlier completion is still being delivered
  }
  // The engine never reaches past what the request locked, whatever the
  // header claims; a buffer without data completes with no frames.
  PMDL mdl = request.irp->MdlAddress;
  const ULONG locked = mdl != nullptr ? MmGetMdlByteCount(mdl) : 0;
  const ULONG length = header->BufferLength < locked ? header->BufferLength : locked;
  auto* data = length > 0 ? static_cast<std::uint8_t*>(MmGetSystemAddressForMdl(mdl)) : nullptr;
  const std::uint32_t align = request.device->block_align;
  const auto frames = static_cast<std::int32_t>(align != 0 && data != nullptr ? length / align : 0);
  if (request.device->direction == core::kDirectionInput && header->BytesRecorded > length) {
    header->BytesRecorded = 0;
  }
  block->header_copy = header;
  block->data_start = data;
  block->data_pointer = data;
  block->data_length = data != nullptr ? length : 0;
  block->frames_left = frames;
  block->frames_unplayed = frames;
  block->frames_played = 0;
  block->next = nullptr;
  // Marked before the block reaches the queue: from then on the transfer pass
  // may complete the request on another processor at once. A block the queue
  // refuses takes the mark back, since its request then completes here.
  IoMarkIrpPending(request.irp);
  if (!core::AddBufToQueue(request.device, &request.device->pending_queue, block)) {
    disarm_notification(&block->notification);
    request.stack->Control &= static_cast<UCHAR>(~SL_PENDING_RETURNED);
    return STATUS_INVALID_PARAMETER;  // already queued
  }
  return STATUS_PENDING;
}

void return_buffers(core::DevStruc* device, BuffersBack which) {
  if (device->direction == core::kDirectionInput) {
    // The record pass works on an input's queue holding its group's lock.
    core::SpinLockHold group_hold(&device->group->group_lock);
    return_queued_buffers(device, which);
  } else {
    return_queued_buffers(device, which);
  }
}

NTSTATUS remove_buffers(const WaveRequest& request, bool all) {
  return_buffers(request.device, all ? BuffersBack::Pending : BuffersBack::Head);
  return STATUS_SUCCESS;
}

NTSTATUS reset_device(const WaveRequest& request) {
  core::WIO_Reset(request.device);
  // The buffers the reset returned are the caller's own stream's (the device's
  // list may still hold an earlier open that is closing).
  if (UserInstance* stream = caller_stream(request)) {
    WaitForCallbackCompletition(stream);
  }
  return STATUS_SUCCESS;
}

}  // namespace zel44::frame
