#include "kernel/frame/notification.h"

#include <atomic>

#include "kernel/core/kernel_services.h"
#include "kernel/frame/delivery_slot.h"
#include "kernel/frame/driver_work.h"
#include "kernel/frame/frame_routines.h"

namespace zel44::frame {
namespace {

// The open-time check that a library event is not signalled: 100 us.
constexpr LONGLONG kSignalledCheckUnits = 1'000;
constexpr KPRIORITY kKernelEventIncrement = 8;

constexpr char16_t kNamedObjects[] = u"\\BaseNamedObjects\\";
constexpr USHORT kNamedObjectsUnits = sizeof(kNamedObjects) / sizeof(char16_t) - 1;
constexpr char16_t kKernelEventStem[] = u"\\BaseNamedObjects\\krnlEvZel44";
// Room of the counted strings that build the names: 255 bytes.
constexpr USHORT kNameRoom = 255;

LONGLONG now() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

void free_string(UNICODE_STRING* string) {
  void* buffer = string->Buffer;
  ReleaseMemory(&buffer);
  string->Buffer = nullptr;
}

// How long one turn of an open's work item may wait for the library before it
// gives its worker back to the other opens and queues itself again.
constexpr LONGLONG kTurnUnits = 10 * kTimeUnitsPerMillisecond;

enum DeliveryStage : ULONG { kNoMessage = 0, kWaitingForReady = 1, kWaitingForAcknowledge = 2 };

DriverContext* context_of(const UserInstance* instance) { return instance->device_info->driver_context; }

// The wait for an event up to `deadline`, but no later than the turn's end:
// true when the event came.
bool wait_until(PKEVENT event, LONGLONG deadline, LONGLONG turn_end) {
  LARGE_INTEGER until;
  until.QuadPart = deadline < turn_end ? deadline : turn_end;
  return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &until) == STATUS_SUCCESS;
}

// Takes the next record of the open. Everything the delivery needs is copied
// and the record is given back before the message can reach the library: the
// library marks the header done as soon as the message arrives and may
// unprepare the block at once.
void begin_delivery(DeliveryQueue& queue, core::NotifyRecord* record) {
  queue.message = record->message;
  queue.request = static_cast<PIRP>(record->request);
  queue.ready_deadline = slot_of(record)->ready_deadline;
  queue.owned = record->free_after_delivery != 0 ? record : nullptr;
  queue.stage = kWaitingForReady;
  std::atomic_ref<LONG>(slot_of(record)->busy).store(0, std::memory_order_release);
}

// The message is lost and the library is not told; the request still carries
// how many bytes its buffer holds, so that the library can give the buffer
// back with its count (never more than the request locked).
void drop(DeliveryQueue& queue) {
  PIRP request = queue.request;
  if (request == nullptr) {
    return;
  }
  const ULONG locked = request->MdlAddress != nullptr ? MmGetMdlByteCount(request->MdlAddress) : 0;
  const ULONG bytes = queue.message.BytesDone;
  request->IoStatus.Information = bytes < locked ? bytes : locked;
  request->IoStatus.Status = STATUS_CANCELLED;
  IofCompleteRequest(request, IO_NO_INCREMENT);
}

void hand(UserInstance* instance, DeliveryQueue& queue) {
  RtlCopyMemory(&instance->mailbox->Slot.Message, &queue.message, sizeof queue.message);
  KeSetEvent(instance->kernel_event, kKernelEventIncrement, FALSE);
  if (queue.request != nullptr) {
    queue.request->IoStatus.Status = STATUS_SUCCESS;
    IofCompleteRequest(queue.request, IO_NO_INCREMENT);
  }
}

// Takes the message under way as far as it goes in this turn: true when it
// is done with (delivered, acknowledged or not, or dropped), false when it
// still waits for the library and the turn is over.
bool advance(UserInstance* instance, DeliveryQueue& queue, LONGLONG turn_end) {
  if (queue.stage == kWaitingForReady) {
    if (user_instance_closing(instance)) {
      drop(queue);
      return true;
    }
    if (!wait_until(instance->ready_event, queue.ready_deadline, turn_end)) {
      if (now() < queue.ready_deadline) {
        return false;
      }
      drop(queue);
      return true;
    }
    hand(instance, queue);
    if (queue.message.AckWanted == 0 || queue.acknowledge_lost != 0) {
      return true;
    }
    queue.stage = kWaitingForAcknowledge;
    queue.acknowledge_deadline = now() + static_cast<LONGLONG>(kAcknowledgeWaitMilliseconds) * kTimeUnitsPerMillisecond;
  }
  // The message was delivered; a library that is going away acknowledges no more.
  if (user_instance_closing(instance) || wait_until(instance->ack_event, queue.acknowledge_deadline, turn_end)) {
    return true;
  }
  if (now() < queue.acknowledge_deadline) {
    return false;
  }
  queue.acknowledge_lost = 1;
  return true;
}

}  // namespace

Status CreateSynchronizationEvents(UserInstance* instance, char16_t* destination) {
  UNICODE_STRING name{};
  UNICODE_STRING digits{};
  if (!NT_SUCCESS(AllocateUnicodeString(&name, kNameRoom))) {
    return ERR_NO_MEMORY;
  }
  if (!NT_SUCCESS(AllocateUnicodeString(&digits, kNameRoom))) {
    free_string(&name);
    return ERR_NO_MEMORY;
  }
  RtlAppendUnicodeToString(&name, kKernelEventStem);
  RtlIntegerToUnicodeString(instance->token, 16, &digits);
  RtlAppendUnicodeStringToString(&name, &digits);

  instance->kernel_event_handle = nullptr;
  instance->kernel_event = IoCreateSynchronizationEvent(&name, &instance->kernel_event_handle);
  Status result = ERR_EVENT_CREATE;
  if (instance->kernel_event != nullptr) {
    KeClearEvent(instance->kernel_event);
    const USHORT units = static_cast<USHORT>(name.Length / sizeof(char16_t) - kNamedObjectsUnits);
    RtlCopyMemory(destination, name.Buffer + kNamedObjectsUnits, units * sizeof(char16_t));
    destination[units] = u'\0';
    result = STATUS_OK;
  }
  free_string(&digits);
  free_string(&name);
  return result;
}

Status OpenSynchronizationEvent(const char16_t* bare_name, PKEVENT* object, PHANDLE handle) {
  USHORT units = 0;
  while (units < kEventNameUnits && bare_name[units] != u'\0') {
    ++units;
  }
  if (units == kEventNameUnits) {
    return ERR_EVENT_CREATE;
  }
  UNICODE_STRING name{};
  if (!NT_SUCCESS(AllocateUnicodeString(&name, kNameRoom))) {
    return ERR_NO_MEMORY;
  }
  UNICODE_STRING leaf;
  leaf.Length = static_cast<USHORT>(units * sizeof(char16_t));
  leaf.MaximumLength = leaf.Length;
  leaf.Buffer = const_cast<PWSTR>(bare_name);
  RtlAppendUnicodeToString(&name, kNamedObjects);
  RtlAppendUnicodeStringToString(&name, &leaf);

  Status result = ERR_EVENT_CREATE;
  *handle = nullptr;
  *object = IoCreateSynchronizationEvent(&name, handle);
  if (*object != nullptr) {
    // The wait must time out; when it is satisfied the event was signalled,
    // and the wait has reset it.
    LARGE_INTEGER check;
    check.QuadPart = -kSignalledCheckUnits;
    result = KeWaitForSingleObject(*object, UserRequest, KernelMode, FALSE, &check) == STATUS_SUCCESS ? ERR_EVENT_WAIT
                                                                                                      : STATUS_OK;
  }
  free_string(&name);
  return result;
}

void NotifyApplication(core::NotifyRecord* record) {
  UserInstance* instance = record->instance;
  DeliverySlot* slot = slot_of(record);
  std::atomic_ref<LONG>(slot->busy).store(1, std::memory_order_release);
  slot->next = nullptr;
  slot->ready_deadline = now() + static_cast<LONGLONG>(kReadyWaitMilliseconds) * kTimeUnitsPerMillisecond;
  InterlockedIncrement(&instance->pending_notifications);

  core::SpinLockHold hold(&instance->delivery.lock);
  DeliveryQueue& queue = instance->delivery;
  if (queue.tail == nullptr) {
    queue.head = record;
  } else {
    slot_of(queue.tail)->next = record;
  }
  queue.tail = record;
  if (queue.running == 0) {
    queue.running = 1;
    ExInitializeWorkItem(&queue.work_item, NotifyNow, instance);
    queue_driver_work(context_of(instance), &queue.work_item, CriticalWorkQueue);
  }
}

// One turn of the open's work item: it delivers the open's messages in order
// and waits for the library at most one turn's time; a message still waiting
// then keeps its place and the item queues itself behind the other opens'
// items, so that no open's waits hold a shared worker for long.
//
// The pending count falls only after the queue has been looked at for the
// next record: once it is 0 the instance may be freed, so the decrement is the
// delivery's last touch of it, and the driver's count of its work items the
// item's very last.
void NotifyNow(PVOID parameter) {
  auto* instance = static_cast<UserInstance*>(parameter);
  DriverContext* context = context_of(instance);
  DeliveryQueue& queue = instance->delivery;
  const LONGLONG turn_end = now() + kTurnUnits;
  for (;;) {
    if (queue.stage == kNoMessage) {
      core::NotifyRecord* record = nullptr;
      {
        core::SpinLockHold hold(&instance->delivery.lock);
        record = queue.head;
        queue.head = slot_of(record)->next;
        if (queue.head == nullptr) {
          queue.tail = nullptr;
        }
      }
      begin_delivery(queue, record);
    }
    if (!advance(instance, queue, turn_end)) {
      ExQueueWorkItem(&queue.work_item, CriticalWorkQueue);
      return;
    }
    queue.stage = kNoMessage;
    if (queue.owned != nullptr) {
      void* block = queue.owned;
      ReleaseMemory(&block);
    }
    bool last = false;
    {
      core::SpinLockHold hold(&instance->delivery.lock);
      if (queue.head == nullptr) {
        queue.running = 0;
        queue.acknowledge_lost = 0;
        last = true;
      }
    }
    InterlockedDecrement(&instance->pending_notifications);
    if (last) {
      driver_work_done(context);
      return;
    }
  }
}

void mark_user_instance_closing(UserInstance* instance) { InterlockedExchange(&instance->closing, 1); }

bool WaitForCallbackCompletition(UserInstance* instance) {
  auto idle = [instance] { return user_instance_idle(instance); };
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    return idle();
  }
  core::SystemTime deadline = 0;
  core::InitTimeOut(kCompletionWaitMilliseconds, &deadline);
  while (!idle()) {
    if (core::TimeOut(&deadline, kCompletionPollMilliseconds) != 0) {
      break;
    }
  }
  return idle();
}

}  // namespace zel44::frame
