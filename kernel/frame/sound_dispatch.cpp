#include "kernel/frame/sound_dispatch.h"

#include "shared/ioctl_codes.h"

namespace zel44::frame {

NTSTATUS SoundDispatch(PDEVICE_OBJECT device, PIRP irp) {
  irp->IoStatus.Information = 0;
  auto* info = static_cast<SoundDeviceInfo*>(device->DeviceExtension);
  const SoundDeviceInit* init = info->init_record;
  // DeleteSoundDevice clears this field, and without a record there is no routine to call.
  if (init == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (init->exclusion_routine != nullptr) {
    init->exclusion_routine(info, kExclusionEnter);
  }
  const NTSTATUS status = init->dispatch_routine(info, irp, IoGetCurrentIrpStackLocation(irp));
  if (init->exclusion_routine != nullptr) {
    init->exclusion_routine(info, kExclusionLeave);
  }
  // A pending request may already have been completed elsewhere, so it must not be touched here.
  if (status != STATUS_PENDING) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_SOUND_INCREMENT);
  }
  return status;
}

BOOLEAN WaveExclusionHandler(SoundDeviceInfo* info, ULONG action) {
  // Reached through the shared driver context, so devices of different cards contend for the same
  // mutex.
  PKMUTEX mutex = &info->driver_context->driver_mutex;
  if (action == kExclusionEnter) {
    KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr);
  } else if (action == kExclusionLeave) {
    KeReleaseMutex(mutex, FALSE);
  }
  return TRUE;
}

PVOID request_output(PIRP irp, ULONG code) {
  if (ioctl_method(code) == kMethodOutDirect) {
    return irp->MdlAddress != nullptr ? MmGetSystemAddressForMdl(irp->MdlAddress) : nullptr;
  }
  return irp->AssociatedIrp.SystemBuffer;
}

}  // namespace zel44::frame
