#include "kernel/frame/notification.h"

#include "kernel/core/kernel_services.h"
#include "kernel/frame/frame_services.h"

namespace zel44::frame {
namespace {

constexpr LONGLONG kTimeUnitsPerMillisecond = 10'000;
// The open-time check that a library event is not signalled: 100 us.
constexpr LONGLONG kSignalledCheckUnits = 1'000;
constexpr KPRIORITY kKernelEventIncrement = 8;

constexpr char16_t kNamedObjects[] = u"\\BaseNamedObjects\\";
constexpr USHORT kNamedObjectsUnits = sizeof(kNamedObjects) / sizeof(char16_t) - 1;
constexpr char16_t kKernelEventStem[] = u"\\BaseNamedObjects\\krnlEvZel44";
// Room of the counted strings that build the names: 255 bytes.
constexpr USHORT kNameRoom = 255;

// One delivery work item per open runs that open's records in order, so a
// record's own work-item room holds its place in the open's queue instead.
struct DeliverySlot {
  core::NotifyRecord* next;
  LONGLONG ready_deadline;  // system time by which the library must be ready
  LONG busy;                // armed, queued or delivering
};
static_assert(sizeof(DeliverySlot) <= sizeof(core::WorkItemStorage));
static_assert(alignof(DeliverySlot) <= alignof(core::WorkItemStorage));

DeliverySlot* SlotOf(core::NotifyRecord* record) { return reinterpret_cast<DeliverySlot*>(record->work_item.bytes); }
const DeliverySlot* SlotOf(const core::NotifyRecord* record) {
  return reinterpret_cast<const DeliverySlot*>(record->work_item.bytes);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

void FreeString(UNICODE_STRING* string) {
  void* buffer = string->Buffer;
  ReleaseMemory(&buffer);
  string->Buffer = nullptr;
}

class DeliveryLock {
 public:
  explicit DeliveryLock(UserInstance* instance) : lock_(&instance->delivery.lock) { KeAcquireSpinLock(lock_, &old_); }
  ~DeliveryLock() { KeReleaseSpinLock(lock_, old_); }
  DeliveryLock(const DeliveryLock&) = delete;
  DeliveryLock& operator=(const DeliveryLock&) = delete;

 private:
  PKSPIN_LOCK lock_;
  KIRQL old_ = PASSIVE_LEVEL;
};

void CompleteRequest(PIRP request, NTSTATUS status) {
  request->IoStatus.Status = status;
  IofCompleteRequest(request, IO_NO_INCREMENT);
}

// Delivers one record. Everything the delivery needs is copied first and the
// record is given back before the message can reach the library: the library
// marks the header done as soon as the message arrives and may unprepare the
// block at once.
void Deliver(UserInstance* instance, core::NotifyRecord* record) {
  const TNotifyMessage message = record->message;
  const auto request = static_cast<PIRP>(record->request);
  LARGE_INTEGER ready_deadline;
  ready_deadline.QuadPart = SlotOf(record)->ready_deadline;
  core::NotifyRecord* const owned = record->free_after_delivery != 0 ? record : nullptr;
  __atomic_store_n(&SlotOf(record)->busy, 0, __ATOMIC_RELEASE);

  bool delivered = false;
  if (__atomic_load_n(&instance->closing, __ATOMIC_ACQUIRE) == 0 &&
      KeWaitForSingleObject(instance->ready_event, Executive, KernelMode, FALSE, &ready_deadline) ==
          STATUS_SUCCESS) {
    RtlCopyMemory(&instance->mailbox->Slot.Message, &message, sizeof message);
    KeSetEvent(instance->kernel_event, kKernelEventIncrement, FALSE);
    if (request != nullptr) {
      CompleteRequest(request, STATUS_SUCCESS);
    }
    if (message.AckWanted != 0) {
      LARGE_INTEGER wait;
      wait.QuadPart = -static_cast<LONGLONG>(kAcknowledgeWaitMilliseconds) * kTimeUnitsPerMillisecond;
      static_cast<void>(KeWaitForSingleObject(instance->ack_event, Executive, KernelMode, FALSE, &wait));
    }
    delivered = true;
  }
  if (!delivered && request != nullptr) {
    // The message is lost; the library is not told.
    CompleteRequest(request, STATUS_CANCELLED);
  }
  if (owned != nullptr) {
    void* block = owned;
    ReleaseMemory(&block);
  }
}

}  // namespace

Status CreateSynchronizationEvents(UserInstance* instance, char16_t* destination) {
  UNICODE_STRING name{};
  UNICODE_STRING digits{};
  if (!NT_SUCCESS(AllocateUnicodeString(&name, kNameRoom))) {
    return ERR_NO_MEMORY;
  }
  if (!NT_SUCCESS(AllocateUnicodeString(&digits, kNameRoom))) {
    FreeString(&name);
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
  FreeString(&digits);
  FreeString(&name);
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
  FreeString(&name);
  return result;
}

bool ArmNotification(core::NotifyRecord* record, PIRP request) {
  LONG idle = 0;
  if (!__atomic_compare_exchange_n(&SlotOf(record)->busy, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    return false;
  }
  record->request = request;
  return true;
}

void DisarmNotification(core::NotifyRecord* record) {
  record->request = nullptr;
  __atomic_store_n(&SlotOf(record)->busy, 0, __ATOMIC_RELEASE);
}

bool NotificationIdle(const core::NotifyRecord* record) {
  return __atomic_load_n(&SlotOf(record)->busy, __ATOMIC_ACQUIRE) == 0;
}

void NotifyApplication(core::NotifyRecord* record) {
  UserInstance* instance = record->instance;
  DeliverySlot* slot = SlotOf(record);
  __atomic_store_n(&slot->busy, 1, __ATOMIC_RELEASE);
  slot->next = nullptr;
  slot->ready_deadline = Now() + static_cast<LONGLONG>(kReadyWaitMilliseconds) * kTimeUnitsPerMillisecond;
  InterlockedIncrement(&instance->pending_notifications);

  DeliveryLock hold(instance);
  DeliveryQueue& queue = instance->delivery;
  if (queue.tail == nullptr) {
    queue.head = record;
  } else {
    SlotOf(queue.tail)->next = record;
  }
  queue.tail = record;
  if (queue.running == 0) {
    queue.running = 1;
    ExInitializeWorkItem(&queue.work_item, NotifyNow, instance);
    ExQueueWorkItem(&queue.work_item, CriticalWorkQueue);
  }
}

// The pending count falls only after the queue has been looked at for the
// next record: once it is 0 the instance may be freed, so the decrement is the
// delivery's last touch of it.
void NotifyNow(PVOID parameter) {
  auto* instance = static_cast<UserInstance*>(parameter);
  DeliveryQueue& queue = instance->delivery;
  for (;;) {
    core::NotifyRecord* record = nullptr;
    {
      DeliveryLock hold(instance);
      record = queue.head;
      queue.head = SlotOf(record)->next;
      if (queue.head == nullptr) {
        queue.tail = nullptr;
      }
    }
    Deliver(instance, record);
    bool last = false;
    {
      DeliveryLock hold(instance);
      if (queue.head == nullptr) {
        queue.running = 0;
        last = true;
      }
    }
    InterlockedDecrement(&instance->pending_notifications);
    if (last) {
      return;
    }
  }
}

void MarkUserInstanceClosing(UserInstance* instance) { InterlockedExchange(&instance->closing, 1); }

bool WaitForCallbackCompletition(UserInstance* instance) {
  auto idle = [instance] { return __atomic_load_n(&instance->pending_notifications, __ATOMIC_ACQUIRE) == 0; };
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

void FrameServices::NotifyApplication(core::NotifyRecord* record) { frame::NotifyApplication(record); }

}  // namespace zel44::frame
