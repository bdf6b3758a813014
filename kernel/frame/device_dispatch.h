#pragma once
// The dispatch routine of the wave devices, five inputs and five outputs per
// card: opens and closes, the streaming requests through the caller's own
// open, and the requests that read and set the device, its level meters and
// (analog group only) the mixer. At passive level under the driver mutex.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

NTSTATUS DeviceDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack);

}  // namespace zel44::frame
