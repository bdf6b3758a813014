#pragma once
// The one entry of every request. It runs the dispatch routine of the
// device's kind (control_dispatch.h, device_dispatch.h). Requests of the
// control and wave devices of all cards run one at a time under the driver
// mutex, at passive level; the card devices' requests take no mutex. Core
// results travel to user mode inside the output buffers, never as request
// statuses.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// The driver's routine for create, close, read, write, device control and
// cleanup: enters the device's exclusion routine, runs its dispatch routine
// and completes the request unless it was left pending.
NTSTATUS SoundDispatch(PDEVICE_OBJECT device, PIRP irp);

// Enter waits for the driver mutex, leave releases it; TRUE.
BOOLEAN WaveExclusionHandler(SoundDeviceInfo* info, ULONG action);

// The request's output: the system buffer of a buffered request, the mapped
// locked buffer of a direct one; null when there is none.
PVOID request_output(PIRP irp, ULONG code);

}  // namespace zel44::frame
