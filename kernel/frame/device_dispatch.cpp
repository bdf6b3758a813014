// The wave devices: five inputs and five outputs per card.
#include "kernel/core/analog_mixer.h"
#include "kernel/frame/frame_services.h"
#include "kernel/frame/request_table.h"
#include "kernel/frame/sound_dispatch.h"
#include "shared/ioctl_codes.h"

namespace zel44::frame {

namespace {

using MixerGet = void (*)(core::DevStruc* device, std::uint32_t* out);
using MixerSet = void (*)(core::DevStruc* device, std::uint32_t value);

struct MixerRequest {
  ULONG code;
  MixerGet get;
  MixerSet set;
};

void monSetMuteByUser(core::DevStruc* device, std::uint32_t value) { core::monSetMute(device, value, 0); }

constexpr MixerRequest kMixerRequests[] = {
    {IOCTL_OUT_GET_VOLUME, core::outGetVolume, nullptr}, {IOCTL_OUT_SET_VOLUME, nullptr, core::outSetVolume},
    {IOCTL_OUT_GET_MUTE, core::outGetMute, nullptr},     {IOCTL_OUT_SET_MUTE, nullptr, core::outSetMute},
    {IOCTL_OUT_GET_ROUTING, core::outGetRouting, nullptr}, {IOCTL_MON_GET_VOLUME, core::monGetVolume, nullptr},
    {IOCTL_MON_SET_VOLUME, nullptr, core::monSetVolume}, {IOCTL_MON_GET_MUTE, core::monGetMute, nullptr},
    {IOCTL_MON_SET_MUTE, nullptr, monSetMuteByUser},     {IOCTL_INP_GET_VOLUME, core::inpGetVolume, nullptr},
    {IOCTL_INP_SET_VOLUME, nullptr, core::inpSetVolume}, {IOCTL_INP_GET_ROUTING, core::inpGetRouting, nullptr},
    {IOCTL_INP_SET_ROUTING, nullptr, core::inpSetRouting}, {IOCTL_INP_GET_MUTE, core::inpGetMute, nullptr},
    {IOCTL_INP_SET_MUTE, nullptr, core::inpSetMute},
};

ULONG InputWord(PIRP irp) {
  ULONG value = 0;
  RtlCopyMemory(&value, irp->AssociatedIrp.SystemBuffer, sizeof value);
  return value;
}

void OutputWord(PIRP irp, ULONG value) { RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &value, sizeof value); }

// The mixer lives in the analog group, and its controls exist only once the
// card's bring-up has set the group up.
bool MixerServes(core::DevStruc* device) {
  if (device->group == nullptr || device->group->index != core::kGroupAnalog) {
    return false;
  }
  core::CardStruc* card = device->header.card;
  const CardInstance* instance = CardIdToCardInstance(static_cast<DriverContext*>(card->os_context), card->number);
  return instance != nullptr && instance->started != FALSE;
}

NTSTATUS MixerDispatch(core::DevStruc* device, PIRP irp, ULONG code) {
  if (!MixerServes(device)) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (code == IOCTL_OUT_SET_ROUTING) {
    OutputWord(irp, static_cast<ULONG>(core::outSetRouting(device, InputWord(irp))));
    return STATUS_SUCCESS;
  }
  for (const MixerRequest& r : kMixerRequests) {
    if (r.code != code) {
      continue;
    }
    if (r.get != nullptr) {
      std::uint32_t value = 0;
      r.get(device, &value);
      OutputWord(irp, value);
    } else {
      r.set(device, InputWord(irp));
    }
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS DeviceControl(core::DevStruc* device, PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const RequestRow* row = nullptr;
  const NTSTATUS checked = FindCheckedRequest(RequestTarget::WaveDevice, irp, stack, &row);
  if (!NT_SUCCESS(checked)) {
    return checked;
  }
  if (row->needs_open && device->open == 0) {
    return STATUS_CANCELLED;
  }
  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  if (row->mixer) {
    status = MixerDispatch(device, irp, code);
  } else if (code == IOCTL_WIO_GET_NAME) {
    RtlZeroMemory(irp->AssociatedIrp.SystemBuffer, row->output);
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, device->name.bytes,
                  sizeof device->name.bytes < row->output ? sizeof device->name.bytes : row->output);
    status = STATUS_SUCCESS;
  }
  if (status == STATUS_SUCCESS) {
    irp->IoStatus.Information = row->output;
  }
  return status;
}

}  // namespace

NTSTATUS DeviceDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack) {
  auto* device = static_cast<core::DevStruc*>(info->hardware_context);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
      return STATUS_SUCCESS;
    case IRP_MJ_DEVICE_CONTROL:
      return device != nullptr ? DeviceControl(device, irp, stack) : STATUS_INVALID_DEVICE_REQUEST;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace zel44::frame
