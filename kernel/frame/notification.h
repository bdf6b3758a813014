#pragma once
// Notification of the wave driver library: the open's own named event, the
// library's ready and acknowledge events, and the delivery of each completed
// buffer's message through the open's mailbox.
//
// Every open has one delivery queue. The engine hands a finished buffer's
// record to NotifyApplication, at any level up to dispatch and possibly holding
// the transfer and group locks; it only stamps, counts, appends and, when no
// delivery of that open is under way, queues the open's work item on the
// critical work queue. The work item (NotifyNow) then delivers the open's
// messages strictly in order, one in the mailbox at a time, and ends when the
// queue is empty: an open occupies at most one system worker, whatever the
// number of its buffers. While it waits for the library it holds its worker
// for one turn (10 ms) at most; a message still waiting then keeps its place
// and the item queues itself again behind the other opens' items, so one
// open's waits never hold up another open's deliveries.
//
// Each message may wait for the library's ready event until 500 ms after its
// buffer was finished; then it is dropped and its request completes with
// STATUS_CANCELLED, its byte count the message's bytes done (at most what the
// request locked). A message whose turn comes after that moment is still
// delivered when the library is ready at once, and dropped at once otherwise,
// so a library that never signals ready has every buffer's request completed
// about 500 ms after the buffer was finished, one backlog not adding to the
// next. After a message that asks for it the delivery waits up to 500 ms for
// the acknowledge event; once one such wait ran out, the rest of the open's
// backlog is delivered without waiting for acknowledges (the next backlog
// waits again).
//
// The deliveries take no driver lock and never wait for the driver mutex;
// each run of an open's work item counts as one of the driver's work items
// (driver_work.h) until its last message is done with.
#include "kernel/core/buffer_queue.h"
#include "kernel/frame/delivery_slot.h"
#include "kernel/frame/user_instance.h"
#include "platform/nt/kernel_api.h"
#include "shared/status.h"

namespace zel44::frame {

inline constexpr ULONG kReadyWaitMilliseconds = 500;
inline constexpr ULONG kAcknowledgeWaitMilliseconds = 500;
inline constexpr ULONG kCompletionWaitMilliseconds = 750;
inline constexpr ULONG kCompletionPollMilliseconds = 2;

// Creates (or opens) the instance's named event "\BaseNamedObjects\krnlEvZel44"
// + the instance token in upper-case hexadecimal without leading zeros, clears
// it, and writes the name without the directory, zero-terminated, into the
// 64-unit field `destination`. STATUS_OK, ERR_NO_MEMORY or ERR_EVENT_CREATE.
// Passive level.
Status CreateSynchronizationEvents(UserInstance* instance, char16_t* destination);

// Opens the library's event named by the zero-terminated name in the 64-unit
// field `bare_name` (creating it, signalled, when it does not exist), then
// checks that it is not signalled. STATUS_OK; ERR_NO_MEMORY; ERR_EVENT_CREATE
// for a field without a terminator or an event that cannot be had;
// ERR_EVENT_WAIT when the event was signalled (it no longer is). The handle and
// object go out whenever the event was had. Passive level.
Status OpenSynchronizationEvent(const char16_t* bare_name, PKEVENT* object, PHANDLE handle);

// Hands the record of a finished buffer to its open's delivery queue. Any level
// up to dispatch.
void NotifyApplication(core::NotifyRecord* record);

// The work item of an open's delivery queue, in a system worker thread.
void NotifyNow(PVOID instance);

// From now on the instance's remaining notifications complete their requests
// with STATUS_CANCELLED at once, without a message.
void mark_user_instance_closing(UserInstance* instance);

// True when no notification of the instance is pending. Below dispatch level it
// first waits up to 750 ms, polling every 2 ms; at dispatch level or above it
// answers at once.
bool WaitForCallbackCompletition(UserInstance* instance);

}  // namespace zel44::frame
