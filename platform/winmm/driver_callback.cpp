// DriverCallback: how a driver calls a program back. It takes no lock of the
// multimedia system: a driver's thread calls it while a program's thread may be
// inside that driver waiting for the callback to return.
#include <mmddk.h>
#include <windows.h>

extern "C" BOOL DriverCallback(DWORD_PTR dwCallback, DWORD dwFlags, HDRVR hDevice, DWORD dwMsg, DWORD_PTR dwUser,
                               DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
  switch (dwFlags & DCB_TYPEMASK) {
    case DCB_FUNCTION: {
      if (dwCallback == 0) return FALSE;
      const auto function = reinterpret_cast<LPDRVCALLBACK>(dwCallback);
      function(hDevice, dwMsg, dwUser, dwParam1, dwParam2);
      return TRUE;
    }
    case DCB_EVENT:
      return SetEvent(reinterpret_cast<HANDLE>(dwCallback));
    case DCB_WINDOW:
      return PostMessageA(static_cast<HWND>(dwCallback), dwMsg, reinterpret_cast<WPARAM>(hDevice),
                          static_cast<LPARAM>(dwParam1));
    case DCB_TASK:
      return PostThreadMessageA(static_cast<DWORD>(dwCallback), dwMsg, reinterpret_cast<WPARAM>(hDevice),
                                static_cast<LPARAM>(dwParam1));
    default:  // DCB_NULL and kinds this system does not know
      return FALSE;
  }
}
