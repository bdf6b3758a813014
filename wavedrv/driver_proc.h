#pragma once
// The library's installable-driver entry: the life cycle the multimedia system sends
// and the driver messages of the manager. The module exports it as DriverProc.
#include <mmsystem.h>
#include <windows.h>

namespace zel44::wavedrv {

LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2);

}  // namespace zel44::wavedrv
