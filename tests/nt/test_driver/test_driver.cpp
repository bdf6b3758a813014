// The kernel-model tests' own driver: one device whose requests exercise the
// I/O manager (pending, cancellation, buffered and direct transfer, cleanup
// and close), named events, and on request each rule a driver can break.
//
// Registry values under the service key's "Parameters" shape DriverEntry:
// "EntryStatus" (REG_DWORD, default 0) makes the entry fail with that status,
// "CleanUpOnFailure" (default 1) whether it removes its device first, and
// "NoUnload" (default 0) leaves the unload routine unset.
#include <algorithm>
#include <cstring>

#include "platform/nt/kernel_api.h"
#include "platform/nt/verifier.h"
#include "tests/nt/registry_query.h"
#include "tests/nt/test_driver/protocol.h"

using namespace nt_test_driver;

namespace {

// Serves test requests through dispatch, which logs create, cleanup and close and passes device
// controls on to device_control. State lives in the device's Extension: requests held for later
// sit in its pending or parked array or its direct slot until complete_all, cancel_routine or
// kCompleteDirect finishes them. DriverEntry has to run first, because it readies the log, the
// locks and the device that the other routines use. The unload routine closes a remaining event
// handle before it removes the devices. The log has its own lock and is what the exported
// functions show to the tests.
constexpr ULONG kTag = MakePoolTag('T', 'd', 'r', 'v');
constexpr int kSlots = 64;

// Allocated and zeroed by IoCreateDevice, so the counts, pointers and handle start at zero and
// DriverEntry has only the spin locks to set up. It goes away with its device, so nothing may read
// it after IoDeleteDevice.
struct Extension {
  KSPIN_LOCK lock;  // pending[], parked[], direct
  // Entries carry a cancel routine. Removal moves the last entry into the gap, so the array does
  // not keep arrival order.
  PIRP pending[kSlots];
  int pending_count;
  PIRP parked[kSlots];
  int parked_count;
  PIRP direct;
  // The handle keeps the named event alive, and event is valid only while it is open. A null
  // handle tells unload that there is nothing to close.
  HANDLE event_handle;
  PKEVENT event;
  KSPIN_LOCK first;   // ranked 1
  KSPIN_LOCK second;  // ranked 2
  WORK_QUEUE_ITEM item;
  // Set by kLeaveDevice; tells delete_devices to leave the extension-less device behind.
  bool keep_extra_device;
};

PDEVICE_OBJECT g_device = nullptr;
KSPIN_LOCK g_log_lock = 0;
char g_log[8192];
std::size_t g_log_length = 0;

// Appends one word, separated by a space: "entry" then "create" gives "entry create" with length
// 12. The spin lock lets dispatch routines, work items and readers share the buffer.
void log(const char* text) {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_log_lock, &old);
  const std::size_t n = std::strlen(text);
  // The 2 covers the separating space and the terminator. A text that does not fit is dropped
  // whole, so the log never ends in half a word.
  if (g_log_length + n + 2 < sizeof g_log) {
    if (g_log_length > 0) g_log[g_log_length++] = ' ';
    std::memcpy(g_log + g_log_length, text, n);
    g_log_length += n;
    g_log[g_log_length] = 0;
  }
  KeReleaseSpinLock(&g_log_lock, old);
}

Extension* ext(PDEVICE_OBJECT device) { return static_cast<Extension*>(device->DeviceExtension); }

// Both status fields must be set before IoCompleteRequest, because the request belongs to the I/O
// manager from that call on. Returning the status lets a dispatch path complete and return the
// same value in one statement.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The caller holds the extension's lock. A request that is not in the list leaves it unchanged.
void remove_from(PIRP* list, int& count, PIRP irp) {
  for (int i = 0; i < count; ++i) {
    if (list[i] == irp) {
      list[i] = list[--count];
      return;
    }
  }
}

void cancel_routine(PDEVICE_OBJECT device, PIRP irp) {
  // The I/O manager calls a cancel routine with the cancel spin lock held, and the routine has to
  // release it at the saved CancelIrql. Doing so first means that lock is not held while waiting
  // for the extension's lock.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Extension* x = ext(device);
  KIRQL old = 0;
  KeAcquireSpinLock(&x->lock, &old);
  remove_from(x->pending, x->pending_count, irp);
  // The request leaves the list before it is completed, so complete_all cannot find a finished
  // one. Completion runs outside the lock because it can call into other code.
  KeReleaseSpinLock(&x->lock, old);
  log("cancelled");
  complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS pend(Extension* x, PIRP irp) {
  KIRQL old = 0;
  KeAcquireSpinLock(&x->lock, &old);
  IoMarkIrpPending(irp);
  // The routine is set before Cancel is read. In the other order, a cancellation arriving between
  // the two steps would find no routine and the request would stay pending.
  IoSetCancelRoutine(irp, cancel_routine);
  // A non-null result means this thread took the routine back and must complete the request
  // itself. Null means cancellation already claimed it; the request then still goes into the list,
  // where cancel_routine finds it once this lock is released.
  if (__atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    KeReleaseSpinLock(&x->lock, old);
    complete(irp, STATUS_CANCELLED, 0);
    // The request was marked pending, so STATUS_PENDING is the matching return value even though
    // it is already complete.
    return STATUS_PENDING;
  }
  x->pending[x->pending_count++] = irp;
  KeReleaseSpinLock(&x->lock, old);
  return STATUS_PENDING;
}

// With mark false, the request is held without IoMarkIrpPending, which two of the misdeeds need.
// It stays in parked[] either way, so a later kCompleteAll can finish it.
NTSTATUS park(Extension* x, PIRP irp, bool mark) {
  KIRQL old = 0;
  KeAcquireSpinLock(&x->lock, &old);
  if (mark) IoMarkIrpPending(irp);
  x->parked[x->parked_count++] = irp;
  KeReleaseSpinLock(&x->lock, old);
  return STATUS_PENDING;
}

void complete_all(Extension* x) {
  // Room for both arrays full at once: 2 * 64 = 128 requests.
  PIRP done[2 * kSlots];
  int n = 0;
  KIRQL old = 0;
  KeAcquireSpinLock(&x->lock, &old);
  for (int i = 0; i < x->pending_count;) {
    PIRP irp = x->pending[i];
    // Taking the routine away decides the race with cancellation: whoever gets the non-null
    // pointer completes the request.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
      done[n++] = irp;
      // The last entry moves into slot i, so i stays put to examine it next. With A, B, C pending
      // and B being cancelled, A and then C are taken from slot 0, B moves there and stays.
      x->pending[i] = x->pending[--x->pending_count];
    } else {
      ++i;  // its cancel routine is on the way and will complete it
    }
  }
  for (int i = 0; i < x->parked_count; ++i) done[n++] = x->parked[i];
  x->parked_count = 0;
  KeReleaseSpinLock(&x->lock, old);
  // Completion waits until the lock is released, since it may run other code that comes back to
  // this driver.
  for (int i = 0; i < n; ++i) complete(done[i], STATUS_SUCCESS, 0);
}

void nothing_dpc(PKDPC, PVOID, PVOID, PVOID) {}
void logging_work(PVOID) { log("work"); }

// One pool block holds both the queue entry and its argument; slow_work frees it.
struct SlowWork {
  WORK_QUEUE_ITEM item;
  ULONG ms;
};
volatile LONG g_slow_work = 0;          // slow work items queued and not yet ended
volatile LONG g_slow_work_started = 0;  // slow work items that began to run
bool g_unload_waits = false;

void slow_work(PVOID parameter) {
  auto* work = static_cast<SlowWork*>(parameter);
  log("work-start");
  // Counted after "work-start" is logged, so a test that sees the new count knows that log call
  // has returned.
  InterlockedIncrement(&g_slow_work_started);
  LARGE_INTEGER delay{};
  // A negative time is relative and counts units of 100 ns, 10,000 to the millisecond: 50 ms
  // becomes -500,000.
  delay.QuadPart = -static_cast<LONGLONG>(work->ms) * 10'000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  log("work-end");
  ExFreePool(work);
  // Comes last, after the final log call and the free, because an unload that waits goes on as
  // soon as this count reaches zero.
  InterlockedDecrement(&g_slow_work);
}

// Cases that break out of the switch share the successful completion at the end, as does a value
// that matches no case. Those that return directly have dealt with the request themselves, since
// how it is completed or returned is the rule they break.
NTSTATUS misbehave(PDEVICE_OBJECT device, Extension* x, PIRP irp, Misdeed what) {
  KIRQL old = 0;
  switch (what) {
    case kWaitAtDispatch: {
      KEVENT event;
      KeInitializeEvent(&event, SynchronizationEvent, FALSE);
      LARGE_INTEGER timeout{};
      timeout.QuadPart = -10 * 10'000;
      // Holding the spin lock puts the thread at DISPATCH_LEVEL, where a wait with a non-zero
      // time-out is forbidden. The event is never set, so only the 10 ms time-out could end the
      // wait.
      KeAcquireSpinLock(&x->lock, &old);
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
      KeReleaseSpinLock(&x->lock, old);
      break;
    }
    case kSleepAtDispatch: {
      LARGE_INTEGER delay{};
      delay.QuadPart = -10 * 10'000;
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      KeDelayExecutionThread(KernelMode, FALSE, &delay);
      KeLowerIrql(old);
      break;
    }
    case kRegistryAtDispatch:
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      RtlCheckRegistryKey(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine");
      KeLowerIrql(old);
      break;
    case kFileAtDispatch: {
      UNICODE_STRING name;
      RtlInitUnicodeString(&name, u"\\SystemRoot\\system32\\none.bin");
      OBJECT_ATTRIBUTES attributes;
      InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
      IO_STATUS_BLOCK io{};
      HANDLE file = nullptr;
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      ZwCreateFile(&file, FILE_READ_DATA | SYNCHRONIZE, &attributes, &io, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                   FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
      KeLowerIrql(old);
      break;
    }
    case kPagedPoolAtDispatch: {
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      void* p = ExAllocatePoolWithTag(PagedPool, 16, kTag);
      // The level drops before the free, so the allocation is the only paged pool call made at
      // DISPATCH_LEVEL.
      KeLowerIrql(old);
      ExFreePool(p);
      break;
    }
    case kReleaseUnheldLock:
      // Raised to the level a release expects, so the missing acquire is the only rule broken.
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      KfReleaseSpinLock(&x->first, old);
      KeLowerIrql(old);
      break;
    case kReleaseAtWrongLevel:
      old = KfAcquireSpinLock(&x->first);
      // Drops the level while the lock is still held, so the release below happens at
      // PASSIVE_LEVEL.
      KeLowerIrql(PASSIVE_LEVEL);
      KfReleaseSpinLock(&x->first, old);
      break;
    case kLocksOutOfOrder:
      // Takes the lock ranked 2 before the one ranked 1, then releases them in reverse order.
      old = KfAcquireSpinLock(&x->second);
      KeAcquireSpinLockAtDpcLevel(&x->first);
      KeReleaseSpinLockFromDpcLevel(&x->first);
      KfReleaseSpinLock(&x->second, old);
      break;
    case kCompleteTwice:
      complete(irp, STATUS_SUCCESS, 0);
      complete(irp, STATUS_SUCCESS, 0);
      return STATUS_SUCCESS;
    case kReturnWithoutCompleting:
      // Parked so that the request stays reachable for kCompleteAll, although the returned status
      // claims it is finished.
      park(x, irp, false);
      return STATUS_SUCCESS;
    case kPendWithoutMark:
      return park(x, irp, false);
    case kCompleteWithCancelRoutine:
      IoSetCancelRoutine(irp, cancel_routine);
      return complete(irp, STATUS_SUCCESS, 0);
    case kOverrunOutput:
      return complete(irp, STATUS_SUCCESS,
                      IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength + 4);
    case kFreeTwice: {
      void* p = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
      ExFreePool(p);
      ExFreePool(p);
      break;
    }
    case kFreeInUse: {
      auto* dpc = static_cast<PKDPC>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KDPC), kTag));
      KeInitializeDpc(dpc, nothing_dpc, nullptr);
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      // At DISPATCH_LEVEL a DPC queued to this processor cannot run yet, so it is still in the
      // queue when the block is freed.
      KeInsertQueueDpc(dpc, nullptr, nullptr);
      ExFreePool(dpc);
      KeRemoveQueueDpc(dpc);
      KeLowerIrql(old);
      ExFreePool(dpc);
      break;
    }
    case kQueueWorkItemTwice:
      ExInitializeWorkItem(&x->item, logging_work, nullptr);
      ExQueueWorkItem(&x->item, DelayedWorkQueue);
      ExQueueWorkItem(&x->item, DelayedWorkQueue);
      break;
    case kLeakPool:
      ExAllocatePoolWithTag(NonPagedPool, 48, kTag);
      break;
    case kLeaveDevice: {
      PDEVICE_OBJECT extra = nullptr;
      // An extension size of 0 leaves DeviceExtension null, which is how delete_devices recognises
      // this device.
      IoCreateDevice(device->DriverObject, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &extra);
      x->keep_extra_device = true;
      break;
    }
  }
  return complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS device_control(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack) {
  Extension* x = ext(device);
  const auto& p = stack->Parameters.DeviceIoControl;
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  switch (p.IoControlCode) {
    case kPend: log("pend"); return pend(x, irp);
    case kPark: log("park"); return park(x, irp, true);
    case kCompleteAll: complete_all(x); return complete(irp, STATUS_SUCCESS, 0);
    case kEcho: {
      EchoInput in{};
      if (p.InputBufferLength < sizeof in) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      // Input and output share the system buffer in a buffered request, so the input is copied out
      // before the fill overwrites it.
      std::memcpy(&in, buffer, sizeof in);
      std::memset(buffer, 0x11, in.write);
      return complete(irp, STATUS_SUCCESS, in.information);
    }
    case kFillDirect:
      // The I/O manager builds no MDL for a zero-length output buffer.
      if (irp->MdlAddress == nullptr) {
        log("no mdl");
        return complete(irp, STATUS_SUCCESS, 0);
      }
      std::memset(MmGetSystemAddressForMdl(irp->MdlAddress), 0x22, MmGetMdlByteCount(irp->MdlAddress));
      return complete(irp, STATUS_SUCCESS, MmGetMdlByteCount(irp->MdlAddress));
    case kPendDirect: {
      KIRQL old = 0;
      KeAcquireSpinLock(&x->lock, &old);
      IoMarkIrpPending(irp);
      x->direct = irp;
      KeReleaseSpinLock(&x->lock, old);
      return STATUS_PENDING;
    }
    case kWriteDirect: {
      ULONG value = 0;
      std::memcpy(&value, buffer, sizeof value);
      // Needs a kPendDirect request that is still pending: its MDL describes the caller's buffer,
      // so the word shows up there before that request completes.
      std::memcpy(MmGetSystemAddressForMdl(x->direct->MdlAddress), &value, sizeof value);
      return complete(irp, STATUS_SUCCESS, 0);
    }
    case kCompleteDirect: complete(x->direct, STATUS_SUCCESS, 4); return complete(irp, STATUS_SUCCESS, 0);
    case kTouchDirect: MmGetSystemAddressForMdl(x->direct->MdlAddress); return complete(irp, STATUS_SUCCESS, 0);
    case kCreateEvent: {
      static const char16_t prefix[] = u"\\BaseNamedObjects\\";
      WCHAR name_buffer[128];
      // Length starts at 0 and the maximum is 256 bytes, so the two appends build the full name:
      // "Foo" becomes "\BaseNamedObjects\Foo", the directory where user-mode code finds global
      // named events.
      UNICODE_STRING name{0, sizeof name_buffer, name_buffer};
      RtlAppendUnicodeToString(&name, prefix);
      RtlAppendUnicodeToString(&name, static_cast<PCWSTR>(buffer));
      x->event = IoCreateSynchronizationEvent(&name, &x->event_handle);
      if (x->event == nullptr) return complete(irp, STATUS_UNSUCCESSFUL, 0);
      const auto address = reinterpret_cast<ULONGLONG>(x->event);
      std::memcpy(buffer, &address, sizeof address);
      return complete(irp, STATUS_SUCCESS, sizeof address);
    }
    case kSetEvent: KeSetEvent(x->event, 8, FALSE); return complete(irp, STATUS_SUCCESS, 0);
    case kWaitEvent: {
      ULONG ms = 0;
      std::memcpy(&ms, buffer, sizeof ms);
      LARGE_INTEGER timeout{};
      timeout.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;
      // Blocks the requesting thread itself. The wait's result travels in the output buffer while
      // the request succeeds, so a time-out is not mistaken for a failed request.
      const NTSTATUS status = KeWaitForSingleObject(x->event, Executive, KernelMode, FALSE, &timeout);
      std::memcpy(buffer, &status, sizeof status);
      return complete(irp, STATUS_SUCCESS, sizeof status);
    }
    case kCloseEvent:
      ZwClose(x->event_handle);
      // Cleared so that unload does not close the handle a second time.
      x->event_handle = nullptr;
      x->event = nullptr;
      return complete(irp, STATUS_SUCCESS, 0);
    case kMisbehave: {
      ULONG what = 0;
      std::memcpy(&what, buffer, sizeof what);
      return misbehave(device, x, irp, static_cast<Misdeed>(what));
    }
    case kQueueSlowWork: {
      auto* work = static_cast<SlowWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(SlowWork), kTag));
      std::memcpy(&work->ms, buffer, sizeof work->ms);
      ExInitializeWorkItem(&work->item, slow_work, work);
      // Counted before queueing, because the item may run and decrement at once, and unload must
      // not see zero while it is outstanding.
      InterlockedIncrement(&g_slow_work);
      ExQueueWorkItem(&work->item, DelayedWorkQueue);
      return complete(irp, STATUS_SUCCESS, 0);
    }
    case kCreateLateDevice: {
      UNICODE_STRING name;
      RtlInitUnicodeString(&name, u"\\Device\\NtTestLate");
      UNICODE_STRING link;
      RtlInitUnicodeString(&link, u"\\DosDevices\\NtTestLate");
      PDEVICE_OBJECT late = nullptr;
      // Gets a full-size extension, so its DeviceExtension is not null and delete_devices removes
      // it even when the extra device is kept.
      NTSTATUS status = IoCreateDevice(device->DriverObject, sizeof(Extension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                       &late);
      if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&link, &name);
      return complete(irp, status, 0);
    }
    case kQueryDword: {
      const auto* text = static_cast<const WCHAR*>(buffer);
      const ULONG units = p.InputBufferLength / sizeof(WCHAR);
      // For "K", 0, "V", 0 there are 4 units, split is 1 and end is 3, which passes. Without the
      // last terminator there are 3 units, end is 3 and the request is refused, so neither string
      // is read past the input.
      ULONG split = 0;
      while (split < units && text[split] != 0) ++split;
      ULONG end = split + 1;
      while (end < units && text[end] != 0) ++end;
      if (end >= units || p.OutputBufferLength < sizeof(ULONG)) return complete(irp, STATUS_INVALID_PARAMETER, 0);
      ULONG value = 0xFFFFFFFF;  // what a missing value leaves
      if (!NT_SUCCESS(nt_test::query_dword(text, text + split + 1, value))) {
        return complete(irp, STATUS_OBJECT_NAME_NOT_FOUND, 0);
      }
      std::memcpy(buffer, &value, sizeof value);
      return complete(irp, STATUS_SUCCESS, sizeof value);
    }
    default: return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE: log("create"); return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP: log("cleanup"); return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE: log("close"); return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL: return device_control(device, irp, stack);
    default: return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// The fallback is stored first and the query's result is ignored, so a query that leaves value
// untouched yields the fallback.
ULONG read_parameter(PCWSTR name, ULONG fallback) {
  ULONG value = fallback;
  nt_test::query_dword(kParametersKey, name, value);
  return value;
}

void delete_devices(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\NtTest");
  IoDeleteSymbolicLink(&link);
  RtlInitUnicodeString(&link, u"\\DosDevices\\NtTestLate");
  IoDeleteSymbolicLink(&link);
  // Read before the loop, because the flag lives in the extension of a device that the loop
  // deletes.
  bool keep_extra = g_device != nullptr && ext(g_device)->keep_extra_device;
  PDEVICE_OBJECT device = driver->DeviceObject;
  while (device != nullptr) {
    // Fetched before the delete, after which the device object may no longer be read.
    PDEVICE_OBJECT next = device->NextDevice;
    const bool extra = device != g_device && device->DeviceExtension == nullptr;
    if (!(extra && keep_extra)) IoDeleteDevice(device);
    device = next;
  }
  g_device = nullptr;
}

void unload(PDRIVER_OBJECT driver) {
  log("unload");
  // Polls every millisecond, and only when "UnloadWaits" was set at entry.
  while (g_unload_waits && __atomic_load_n(&g_slow_work, __ATOMIC_ACQUIRE) != 0) {
    LARGE_INTEGER poll{};
    poll.QuadPart = -10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &poll);
  }
  // Must come before delete_devices, which frees the extension that holds the handle.
  if (g_device != nullptr && ext(g_device)->event_handle != nullptr) ZwClose(ext(g_device)->event_handle);
  delete_devices(driver);
}

}  // namespace

extern "C" const char* TestDriverLog() { return g_log; }

// Copies at most size - 1 characters and terminates the result, so size must be at least 1. A log
// of 12 characters read with size 6 gives its first 5.
extern "C" void TestDriverCopyLog(char* out, std::size_t size) {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_log_lock, &old);
  const std::size_t n = std::min(size - 1, g_log_length);
  std::memcpy(out, g_log, n);
  out[n] = 0;
  KeReleaseSpinLock(&g_log_lock, old);
}

// How many slow work items began to run, readable while one runs.
extern "C" LONG TestDriverSlowWorkStarted() { return __atomic_load_n(&g_slow_work_started, __ATOMIC_ACQUIRE); }

extern "C" void TestDriverClearLog() {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_log_lock, &old);
  g_log_length = 0;
  g_log[0] = 0;
  KeReleaseSpinLock(&g_log_lock, old);
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  // Has to come before the first log call, which takes this lock.
  KeInitializeSpinLock(&g_log_lock);
  TestDriverClearLog();
  UNICODE_STRING service;
  RtlInitUnicodeString(&service, kServiceKey);
  log(RtlEqualUnicodeString(registry_path, &service, TRUE) ? "entry" : "entry-with-another-key");

  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_DEVICE_CONTROL}) {
    driver->MajorFunction[major] = dispatch;
  }
  if (read_parameter(u"NoUnload", 0) == 0) driver->DriverUnload = unload;
  g_unload_waits = read_parameter(u"UnloadWaits", 0) != 0;

  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\NtTest");
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(Extension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_device);
  if (!NT_SUCCESS(status)) return status;
  Extension* x = ext(g_device);
  KeInitializeSpinLock(&x->lock);
  KeInitializeSpinLock(&x->first);
  KeInitializeSpinLock(&x->second);
  nt::rank_spin_lock(&x->first, 1, "first");
  nt::rank_spin_lock(&x->second, 2, "second");
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\NtTest");
  status = IoCreateSymbolicLink(&link, &name);
  // Applied only once the device and link exist, so a forced failure has something to clean up or
  // leave behind. A status such as 0xC0000001 is negative as NTSTATUS and counts as a failure.
  if (NT_SUCCESS(status)) status = static_cast<NTSTATUS>(read_parameter(u"EntryStatus", 0));
  if (!NT_SUCCESS(status) && read_parameter(u"CleanUpOnFailure", 1) != 0) delete_devices(driver);
  return status;
}
