#pragma once
// The enable and the disable of the library, which the multimedia system sends to
// DriverProc once per process: the enable installs and starts the kernel service when
// its key is missing, starts the message-box thread, opens the kernel's devices and
// reads every card's configuration; the disable closes every open and every handle and
// stops the thread.
#include <windows.h>

#include "shared/status.h"

namespace zel44::wavedrv {

// The result of the last OpenControlDevice; 0 after an enable began and before the
// devices were opened, and again once the library is disabled.
extern Status InitStatus;
// This process's enable has just installed the kernel service.
extern bool newlyInstalled;

// 0, 1 or 2; 2 asks for a restart of the system (the kernel has another version, or
// this enable installed it and it is not loaded yet).
LRESULT DriverEnable();
LRESULT DriverDisable();

}  // namespace zel44::wavedrv
