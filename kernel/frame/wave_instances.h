#pragma once
// The life of an open of a wave device: the open request, which stays pending
// as long as the open lives and holds the library's mailbox locked; the close
// request; the cleanup of the handle that made it; and the cancellation of the
// pending open request. An open is released exactly once, by whichever comes
// first under the driver mutex, and only when no notification of it is
// pending; until then it stays in its device's list, closing.
#include "kernel/frame/user_instance.h"
#include "kernel/frame/wave_request.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// Opens one handle may hold at once (control-only ones included: a manager
// holds two per stereo device it shows). Every open takes a handle token of
// the driver's one table; beyond this many the handle's next open is refused
// (ERR_NO_MEMORY in the mailbox), so that no program can fill the table and
// deny the card to the others.
inline constexpr ULONG kMaxOpensPerHandle = 256;

// IOCTL_WIO_OPEN: STATUS_PENDING for an open that succeeded, else
// STATUS_SUCCESS with the failure in the mailbox.
NTSTATUS open_wave_device(const WaveRequest& request);
// IOCTL_WIO_CLOSE.
NTSTATUS close_wave_device(const WaveRequest& request);
// IRP_MJ_CLEANUP: every open made through the closing handle, then every
// level slot it enabled.
NTSTATUS clean_up_wave_device(const WaveRequest& request);

// Completes the open request with the status, unlinks the instance and frees
// it. Under the driver mutex, with no notification of the instance pending.
void ReleaseUserInstance(UserInstance* instance, NTSTATUS status);
// For a streaming open WIO_Reset, then the wait for its notifications; true
// when none is pending.
bool ResetUserInstance(UserInstance* instance);
// Closing, reset, wait; then the device's close and the release with
// STATUS_CANCELLED, unless notifications are still pending.
void CleanUpUserInstance(UserInstance* instance);

// The open request's cancel routine: queues the cancellation work.
void CancelWaveOpenIrp(PDEVICE_OBJECT device, PIRP irp);
// The cancellation work, in a system worker thread.
void HandleIrpCancel(PVOID work);

}  // namespace zel44::frame
