// A module with a wave entry and no DriverProc: not a driver, so the multimedia system
// must skip it.
#include <mmddk.h>

extern "C" DWORD wodMessage(UINT, UINT uMsg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  return uMsg == WODM_GETNUMDEVS ? 4 : MMSYSERR_NOTSUPPORTED;
}
