#pragma once
// The driver messages the manager sends through the multimedia system (DRVU_GETVERSION
// to DRVU_SETCONFIG): the library's and the cards' status, whether the settings may
// change, and the configuration of all cards. lParam1 is the caller's buffer of the
// message's size; lParam2 is not used.
#include <windows.h>

namespace zel44::wavedrv {

// 1 when answered; 0 without a control device, for a nil buffer, after a request that
// failed (the caller's buffer then stays as it was), and for the configuration
// messages while the kernel has another version.
LRESULT DriverMessage(UINT message, LPARAM lParam1);

}  // namespace zel44::wavedrv
