#pragma once
// The client's buffers: prepared into kernel blocks under an open, added to
// the device's pending queue (the add-buffer request pends until the buffer
// is completed through the notification path), returned, and unprepared. A
// block is acted on only through the open it was prepared under, by the handle
// that made that open.
#include "kernel/frame/wave_request.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// Blocks one open may hold prepared at once.
inline constexpr ULONG kMaxPreparedBlocks = 1024;

NTSTATUS prepare_buffer(const WaveRequest& request);
NTSTATUS unprepare_buffer(const WaveRequest& request);
NTSTATUS add_buffer(const WaveRequest& request);
// IOCTL_WIO_REMOVE_BUFFER and IOCTL_WIO_CLEAR_QUEUE, under the locks the
// transfer holds while it works on the queue's head.
NTSTATUS remove_buffers(const WaveRequest& request, bool all);

// Which of a device's buffers go back to the client, with acknowledge wanted.
enum class BuffersBack { Head, Pending, Every };
// Under the locks the transfer holds while it works on the queues (inputs:
// the group's, then the device's transfer lock; outputs: the transfer lock).
// Every: the played queue too. Any level up to dispatch.
void return_buffers(core::DevStruc* device, BuffersBack which);
// IOCTL_WO_RESET and IOCTL_WI_RESET: returns only after the returned buffers
// were delivered, or the wait for them ran out.
NTSTATUS reset_device(const WaveRequest& request);

}  // namespace zel44::frame
