// The entry the multimedia system finds in Zel44usr.DLL.
#include <mmddk.h>

#include "wavedrv/driver_proc.h"

extern "C" LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  return zel44::wavedrv::DriverProc(dwDriverId, hdrvr, msg, lParam1, lParam2);
}
