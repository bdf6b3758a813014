#include "kernel/frame/control_dispatch.h"

#include "kernel/core/card_configuration.h"
#include "kernel/frame/request_table.h"
#include "shared/card_identity.h"
#include "shared/driver_status.h"
#include "shared/ioctl_codes.h"

namespace zel44::frame {

namespace {

core::CardStruc* first_card(const DriverContext* context) {
  return context->first_card != nullptr ? context->first_card->card : nullptr;
}

// Cleanup of a control-device handle: the library of a process went away, so
// what its user set is kept now.
void save_all_configurations(const DriverContext* context) {
  for (CardInstance* card = context->first_card; card != nullptr && card->card != nullptr; card = card->next) {
    core::SaveConfiguration(card->card);
  }
}

NTSTATUS control_request(DriverContext* context, PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const RequestRow* row = nullptr;
  const NTSTATUS checked = find_checked_request(RequestTarget::ControlDevice, irp, stack, &row);
  if (!NT_SUCCESS(checked)) {
    return checked;
  }
  core::CardStruc* first = first_card(context);
  if (first == nullptr) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  void* buffer = irp->AssociatedIrp.SystemBuffer;
  switch (code) {
    case IOCTL_SYS_GET_VERSION: {
      const USHORT version = kDriverVersion;
      RtlCopyMemory(buffer, &version, sizeof version);
      break;
    }
    case IOCTL_SYS_GET_CARD_STATUS: {
      // Word 0 belongs to the library; it gets 0, never what the buffer held.
      TDriverStatus status{};
      int n = 0;
      for (CardInstance* card = context->first_card; card != nullptr && n < kMaxCards; card = card->next, ++n) {
        status.Cards[n] = card->card != nullptr ? card->card->status : 0;
      }
      RtlCopyMemory(buffer, &status, sizeof status);
      break;
    }
    case IOCTL_SYS_RECONFIGURABLE: {
      const ULONG reconfigurable = core::DriverReconfigurable(first);
      RtlCopyMemory(buffer, &reconfigurable, sizeof reconfigurable);
      break;
    }
    case IOCTL_SYS_GET_CONFIG:
      core::DriverGetConfig(first, static_cast<TCardConfigArray*>(buffer));
      break;
    case IOCTL_SYS_SET_CONFIG: {
      // The system buffer carries no alignment promise beyond the pool's; the
      // record is copied out before the core reads it.
      TCardConfigArray configs;
      RtlCopyMemory(&configs, buffer, sizeof configs);
      core::DriverSetConfig(first, &configs);
      break;
    }
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->IoStatus.Information = row->output;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS DrvSysDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack) {
  auto* context = static_cast<DriverContext*>(info->hardware_context);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
      return STATUS_SUCCESS;
    case IRP_MJ_CLEANUP:
      save_all_configurations(context);
      return STATUS_SUCCESS;
    case IRP_MJ_DEVICE_CONTROL:
      return control_request(context, irp, stack);
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS CardDispatchHandler(SoundDeviceInfo* /*info*/, PIRP /*irp*/, PIO_STACK_LOCATION stack) {
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace zel44::frame
