#include "kernel/frame/wave_instances.h"

#include <atomic>

#include "kernel/core/kernel_list.h"
#include "kernel/core/wave_io.h"
#include "kernel/frame/driver_work.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/notification.h"
#include "kernel/frame/sound_dispatch.h"
#include "shared/status.h"
#include "shared/wave_open.h"

namespace zel44::frame {

namespace {

// The cancellation work of one open request: a block of its own, reserved
// when the open is made (so a cancel always has it) and owned by the instance
// until the cancel routine queues it; once queued it never outlives what it
// names. It finds its open again by the open's token, and does nothing when
// that open was released meanwhile.
struct CancelWork {
  WORK_QUEUE_ITEM item;
  SoundDeviceInfo* device_info;
  core::DevStruc* device;
  Token32 token;
};

// The open request carries its instance's token for the cancel routine.
constexpr int kTokenSlot = 0;

void set_request_token(PIRP irp, Token32 token) {
  irp->Tail.Overlay.DriverContext[kTokenSlot] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(token));
}
Token32 request_token(PIRP irp) {
  return static_cast<Token32>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[kTokenSlot]));
}

// A streaming open makes buffers complete on the card's interrupt; a card
// that is not operational, or whose interrupt was stopped since, would never
// complete them.
Status streaming_refusal(const core::DevStruc* device) {
  const core::CardStruc* card = device->header.card;
  const Status status = std::atomic_ref<const Status>(card->status).load(std::memory_order_acquire);
  if (card->operational != 0 && status == STATUS_OK) {
    return STATUS_OK;
  }
  return status < 0 ? status : ERR_NO_CARD;
}

ULONG opens_of_handle(const WaveRequest& request) {
  ULONG opens = 0;
  for (UserInstance* i = next_instance(request.device, nullptr); i != nullptr; i = next_instance(request.device, i)) {
    if (i->file_object == request.file_object()) {
      ++opens;
    }
  }
  return opens;
}

// The device's own close, once per open.
Status close_device_once(UserInstance* instance) {
  if (instance->device_closed != 0) {
    return STATUS_OK;
  }
  const Status r = core::WIO_Close(instance->device, static_cast<std::int32_t>(instance->control_only));
  if (r == STATUS_OK) {
    instance->device_closed = 1;
  }
  return r;
}

Status reserve_cancel_work(UserInstance* instance) {
  auto* work = static_cast<CancelWork*>(AllocateMemory(sizeof(CancelWork)));
  if (work == nullptr) {
    return ERR_NO_MEMORY;
  }
  work->device_info = instance->device_info;
  work->device = instance->device;
  work->token = instance->token;
  ExInitializeWorkItem(&work->item, HandleIrpCancel, work);
  instance->cancel_work = work;
  return STATUS_OK;
}

Status set_up_instance(UserInstance* instance, OpenMailbox* mailbox) {
  Status r = CreateSynchronizationEvents(instance, mailbox->KernelEventName);
  if (r == STATUS_OK) {
    r = OpenSynchronizationEvent(mailbox->ReadyEventName, &instance->ready_event, &instance->ready_event_handle);
  }
  if (r == STATUS_OK) {
    r = OpenSynchronizationEvent(mailbox->AckEventName, &instance->ack_event, &instance->ack_event_handle);
  }
  return r;
}

}  // namespace

NTSTATUS open_wave_device(const WaveRequest& request) {
  auto* mailbox = static_cast<OpenMailbox*>(request_output(request.irp, request.row->code));
  TWaveOpenFormat format;
  RtlCopyMemory(&format, request.system_buffer(), sizeof format);
  request.irp->IoStatus.Information = sizeof(OpenMailbox);

  Status r = format.ControlOnly == 0 ? streaming_refusal(request.device) : STATUS_OK;
  if (r == STATUS_OK && opens_of_handle(request) >= kMaxOpensPerHandle) {
    r = ERR_NO_MEMORY;
  }
  std::uint32_t rate = 0;
  if (r == STATUS_OK) {
    r = core::WIO_Open(request.device, &format, &rate);
    mailbox->Slot.Open.ActualRate = rate;
  }
  mailbox->Slot.Open.OpenResult = r;
  if (!is_open_success(r)) {
    return STATUS_SUCCESS;
  }

  UserInstance* instance = allocate_user_instance(request.info, request.device);
  Status set_up = instance != nullptr ? reserve_cancel_work(instance) : ERR_NO_MEMORY;
  if (set_up == STATUS_OK) {
    set_up = set_up_instance(instance, mailbox);
  }
  if (set_up != STATUS_OK) {
    core::WIO_Close(request.device, format.ControlOnly);
    if (instance != nullptr) {
      FreeUserInstance(instance);
    }
    mailbox->Slot.Open.OpenResult = set_up;
    return STATUS_SUCCESS;
  }
  instance->open_request = request.irp;
  instance->file_object = request.file_object();
  instance->control_only = format.ControlOnly != 0 ? 1 : 0;
  instance->mailbox = mailbox;
  mailbox->InstanceHandle = instance->token;
  core::lstInsertAtTail(&request.device->instance_list, &instance->links);

  set_request_token(request.irp, instance->token);
  request.irp->IoStatus.Information = 0;
  IoMarkIrpPending(request.irp);
  IoSetCancelRoutine(request.irp, CancelWaveOpenIrp);
  // A request cancelled before its cancel routine was set is cleaned up here.
  if (std::atomic_ref<BOOLEAN>(request.irp->Cancel).load(std::memory_order_acquire) != FALSE &&
      IoSetCancelRoutine(request.irp, nullptr) != nullptr) {
    CleanUpUserInstance(instance);
  }
  return STATUS_PENDING;
}

void ReleaseUserInstance(UserInstance* instance, NTSTATUS status) {
  PIRP irp = instance->open_request;
  if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
    // The cancel routine has run or is running: it holds the cancel spin lock
    // while it looks at the instance, so taking the lock waits for it.
    KIRQL level = PASSIVE_LEVEL;
    IoAcquireCancelSpinLock(&level);
    IoReleaseCancelSpinLock(level);
  }
  core::lstRemoveEntry(&instance->links);
  instance->open_request = nullptr;
  FreeUserInstance(instance);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

bool ResetUserInstance(UserInstance* instance) {
  if (instance->control_only == 0 && instance->device_closed == 0) {
    core::WIO_Reset(instance->device);
  }
  return WaitForCallbackCompletition(instance);
}

void CleanUpUserInstance(UserInstance* instance) {
  mark_user_instance_closing(instance);
  if (!ResetUserInstance(instance)) {
    return;
  }
  if (close_device_once(instance) != STATUS_OK) {
    // Buffers the reset could not return: the open stays until they are.
    return;
  }
  ReleaseUserInstance(instance, STATUS_CANCELLED);
}

NTSTATUS close_wave_device(const WaveRequest& request) {
  Token32 token = kNoToken;
  RtlCopyMemory(&token, request.system_buffer(), sizeof token);
  UserInstance* instance = caller_instance(request, token);
  if (instance == nullptr) {
    return STATUS_CANCELLED;
  }
  Status r = close_device_once(instance);
  // The messages of buffers that finished before the close still reach the
  // library (the close does not mark the open closing). While one is still on
  // its way the open stays, with its mailbox and its open request, and the
  // close answers busy: the library keeps both until a close answers 1, which
  // it does only once the open is released and its open request completed.
  if (r == STATUS_OK && !WaitForCallbackCompletition(instance)) {
    r = ERR_BUSY;
  }
  RtlCopyMemory(request.system_buffer(), &r, sizeof r);
  request.irp->IoStatus.Information = request.row->output;
  if (r == STATUS_OK) {
    ReleaseUserInstance(instance, STATUS_SUCCESS);
  }
  return STATUS_SUCCESS;
}

NTSTATUS clean_up_wave_device(const WaveRequest& request) {
  for (;;) {
    UserInstance* instance = nullptr;
    for (UserInstance* i = next_instance(request.device, nullptr); i != nullptr; i = next_instance(request.device, i)) {
      if (i->file_object == request.file_object()) {
        instance = i;
        break;
      }
    }
    if (instance == nullptr) {
      break;
    }
    CleanUpUserInstance(instance);
  }
  // The meters the handle enabled end with it, as if it had disabled them.
  core::disable_levels_of(request.device, request.file_object());
  return STATUS_SUCCESS;
}

void CancelWaveOpenIrp(PDEVICE_OBJECT device, PIRP irp) {
  auto* info = static_cast<SoundDeviceInfo*>(device->DeviceExtension);
  auto* wave = static_cast<core::DevStruc*>(info->hardware_context);
  const Token32 token = request_token(irp);
  UserInstance* instance = look_up_user_instance(info->driver_context, token, wave);
  if (instance != nullptr) {
    mark_user_instance_closing(instance);
    auto* work = static_cast<CancelWork*>(InterlockedExchangePointer(&instance->cancel_work, nullptr));
    if (work != nullptr) {
      queue_driver_work(info->driver_context, &work->item, DelayedWorkQueue);
    }
  }
  IoReleaseCancelSpinLock(irp->CancelIrql);
}

void HandleIrpCancel(PVOID parameter) {
  auto* work = static_cast<CancelWork*>(parameter);
  SoundDeviceInfo* info = work->device_info;
  DriverContext* context = info->driver_context;
  WaveExclusionHandler(info, kExclusionEnter);
  UserInstance* instance = look_up_user_instance(context, work->token, work->device);
  if (instance != nullptr && core::lstEntryInList(&work->device->instance_list, &instance->links) != 0) {
    CleanUpUserInstance(instance);
  }
  WaveExclusionHandler(info, kExclusionLeave);
  void* block = work;
  ReleaseMemory(&block);
  driver_work_done(context);
}

}  // namespace zel44::frame
