#pragma once
// The dispatch routines of the control device (the driver's version, the
// cards' statuses and the configuration) and of the card devices, which serve
// no request of their own. At passive level; the control device's under the
// driver mutex.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

NTSTATUS DrvSysDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack);
NTSTATUS CardDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack);

}  // namespace zel44::frame
