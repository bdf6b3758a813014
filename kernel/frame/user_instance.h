#pragma once
// The kernel's record of one open of a wave device (streaming or control-only),
// its handle token and the blocks prepared under it.
//
// The record is the core's UserInstance: the core holds it only by pointer (a
// buffer's notification names the open that prepared it); its fields are the
// frame's. It sits in its device's instance list in the order of the opens.
#include "kernel/core/buffer_queue.h"
#include "kernel/core/card_model.h"
#include "kernel/core/kernel_list.h"
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"
#include "shared/token.h"
#include "shared/wave_open.h"

namespace zel44::frame {

// The open's notifications in the order the engine finished their buffers, and
// the one work item that delivers them, one at a time.
struct DeliveryQueue {
  core::SpinLock lock;  // guards head, tail and running; taken at any level up to dispatch; zero is ready
  core::NotifyRecord* head;
  core::NotifyRecord* tail;
  LONG running;  // the work item is queued or delivering
  WORK_QUEUE_ITEM work_item;
  // The message under way, kept across the work item's turns while it waits
  // for the library; only the work item touches these.
  ULONG stage;  // none, waiting for ready, waiting for the acknowledge
  TNotifyMessage message;
  PIRP request;                // its add-buffer request, or null
  core::NotifyRecord* owned;   // its record when the delivery frees it, else null
  LONGLONG ready_deadline;     // system times
  LONGLONG acknowledge_deadline;
  // An acknowledge of this run of deliveries did not come: the rest of the run
  // is delivered without waiting for one.
  ULONG acknowledge_lost;
};

}  // namespace zel44::frame

namespace zel44::core {

struct UserInstance {
  ListEntry links;            // the device's instance list
  PIRP open_request;          // list key 0: pending until the instance is released
  PFILE_OBJECT file_object;   // list key 1: of the handle that sent the open
  ULONG_PTR control_only;     // list key 2: the open format's control-only flag
  LONG closing;               // 0 -> 1 only, interlocked; read whole (acquire); from then on nothing more is delivered
  // Notifications handed to the path and not yet finished: changed interlocked,
  // read whole (acquire). The record stays allocated while it is not 0.
  LONG pending_notifications;
  frame::SoundDeviceInfo* device_info;  // leads to the driver mutex and the token tables
  DevStruc* device;
  HANDLE kernel_event_handle;  // the instance's named event, set when a message lies in the mailbox
  PKEVENT kernel_event;
  HANDLE ready_event_handle;   // the library's: ready for the next message
  PKEVENT ready_event;
  HANDLE ack_event_handle;     // the library's: a message that asked for it was handled
  PKEVENT ack_event;
  OpenMailbox* mailbox;        // system address of the locked mailbox
  // What a cancellation of the open request needs, reserved with the open: the
  // cancel routine hands it to the delayed work queue, else it goes with the
  // instance.
  PVOID cancel_work;           // taken by an interlocked exchange, by the cancellation or the release
  Token32 token;               // the instance handle user mode holds
  frame::DeliveryQueue delivery;  // its own lock
  // The device's own close has run for this open (under the driver mutex).
  ULONG device_closed;
  // Blocks prepared under the open and not yet unprepared (under the driver mutex).
  ULONG prepared_blocks;
};

}  // namespace zel44::core

namespace zel44::frame {

using core::UserInstance;

// A zero-filled record for an open of `device`, with its token issued; null
// when the pool has no room. Passive or dispatch level.
UserInstance* allocate_user_instance(SoundDeviceInfo* device_info, core::DevStruc* device);

// The instance of this device that the token names, else null.
UserInstance* look_up_user_instance(DriverContext* context, Token32 token, const core::DevStruc* device);

// True when no notification of the instance is pending: only then may it be
// released (its open request completed, its mailbox unlocked) and freed.
bool user_instance_idle(const UserInstance* instance);

// True once the instance is marked closing (mark_user_instance_closing): from
// then on nothing more is delivered to it and no buffer is added under it.
bool user_instance_closing(const UserInstance* instance);

// Closes the event handles that are set, frees every block prepared under the
// instance and its unused cancellation work, retires its token and frees the
// record. Refused (false, nothing done) while a notification is pending.
// Passive level.
bool FreeUserInstance(UserInstance* instance);

// A zero-filled block prepared under the instance: the header value is kept,
// the block's notification names the instance, and the block token goes to
// *block_token. Null when the pool has no room.
core::QueuedBuffer* create_instance_block(UserInstance* instance, Token32 header_value, Token32* block_token);

// The block of this instance that the token names, else null.
core::QueuedBuffer* look_up_instance_block(UserInstance* instance, Token32 block_token);

// The block the token names and, in *owner, the instance it was prepared
// under, in one look at the driver's block table; null and null for a token
// that names no block.
core::QueuedBuffer* look_up_block(DriverContext* context, Token32 block_token, UserInstance** owner);

// Frees the block and retires its token. Refused (false) for a token that is no
// block of the instance, and for a block that is in a queue or whose delivery
// has not finished.
bool free_instance_block(UserInstance* instance, Token32 block_token);

}  // namespace zel44::frame
