#pragma once
// What a wave driver module needs beside <mmsystem.h>: its two wave entries and their
// messages, the open description, and DriverCallback, through which it calls the
// program back.
//
// A wave driver is a shared object in the system directory that exports, unmangled,
//   LRESULT DriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM)   (required)
//   DWORD wodMessage(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) (its outputs)
//   DWORD widMessage(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) (its inputs)
// and links the multimedia system's library, so that it shares the program's one.
// The multimedia system calls wodMessage(device, message, dwUser, dwParam1,
// dwParam2) with the driver's own device number counted from 0 and, for every message
// of an open, the driver instance the driver stored at WODM_OPEN as dwUser (0 for a
// message sent by device number). It takes one lock per module around DRV_ENABLE,
// DRV_DISABLE, DRV_INSTALL, DRV_REMOVE, the opens, the closes and GETNUMDEVS; other
// messages come on the program's threads as they are made, several at once.
#include <mmsystem.h>

// The wave entries.
using WAVEMESSAGEPROC = DWORD (*)(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2);

// wodMessage.
inline constexpr UINT WODM_GETNUMDEVS = 3;
inline constexpr UINT WODM_GETDEVCAPS = 4;  // dwParam1 WAVEOUTCAPSW*, dwParam2 its size
// dwUser: DWORD_PTR* where the driver stores its instance; dwParam1 WAVEOPENDESC*;
// dwParam2 the open flags (WAVE_FORMAT_QUERY: answer whether the format is accepted,
// open nothing).
inline constexpr UINT WODM_OPEN = 5;
inline constexpr UINT WODM_CLOSE = 6;
inline constexpr UINT WODM_PREPARE = 7;    // dwParam1 WAVEHDR*, dwParam2 its size
inline constexpr UINT WODM_UNPREPARE = 8;  // likewise
inline constexpr UINT WODM_WRITE = 9;      // likewise
inline constexpr UINT WODM_PAUSE = 10;
inline constexpr UINT WODM_RESTART = 11;
inline constexpr UINT WODM_RESET = 12;
inline constexpr UINT WODM_GETPOS = 13;  // dwParam1 MMTIME*, dwParam2 its size
inline constexpr UINT WODM_GETPITCH = 14;
inline constexpr UINT WODM_SETPITCH = 15;
inline constexpr UINT WODM_GETVOLUME = 16;
inline constexpr UINT WODM_SETVOLUME = 17;
inline constexpr UINT WODM_GETPLAYBACKRATE = 18;
inline constexpr UINT WODM_SETPLAYBACKRATE = 19;
inline constexpr UINT WODM_BREAKLOOP = 20;

// widMessage.
inline constexpr UINT WIDM_GETNUMDEVS = 50;
inline constexpr UINT WIDM_GETDEVCAPS = 51;
inline constexpr UINT WIDM_OPEN = 52;
inline constexpr UINT WIDM_CLOSE = 53;
inline constexpr UINT WIDM_PREPARE = 54;
inline constexpr UINT WIDM_UNPREPARE = 55;
inline constexpr UINT WIDM_ADDBUFFER = 56;
inline constexpr UINT WIDM_START = 57;
inline constexpr UINT WIDM_STOP = 58;
inline constexpr UINT WIDM_RESET = 59;
inline constexpr UINT WIDM_GETPOS = 60;

// The description of an open (WODM_OPEN, WIDM_OPEN). It lives as long as the handle.
// lpFormat is the program's format as it passed it; uMappedDeviceID is 0; dnDevNode is
// a non-zero value of the driver's module.
struct WAVEOPENDESC {
  HWAVE hWave;
  LPWAVEFORMATEX lpFormat;
  DWORD_PTR dwCallback;
  DWORD_PTR dwInstance;
  UINT uMappedDeviceID;
  DWORD_PTR dnDevNode;
};
using PWAVEOPENDESC = WAVEOPENDESC*;
using LPWAVEOPENDESC = WAVEOPENDESC*;
static_assert(sizeof(WAVEOPENDESC) == 48);
static_assert(offsetof(WAVEOPENDESC, lpFormat) == 8);
static_assert(offsetof(WAVEOPENDESC, dwCallback) == 16);
static_assert(offsetof(WAVEOPENDESC, dwInstance) == 24);
static_assert(offsetof(WAVEOPENDESC, uMappedDeviceID) == 32);
static_assert(offsetof(WAVEOPENDESC, dnDevNode) == 40);

// DriverCallback's kinds: the high word of the open flags (CALLBACK_WINDOW >> 16 is
// DCB_WINDOW, and so on).
inline constexpr DWORD DCB_NULL = 0x0000;
inline constexpr DWORD DCB_WINDOW = 0x0001;
inline constexpr DWORD DCB_TASK = 0x0002;
inline constexpr DWORD DCB_FUNCTION = 0x0003;
inline constexpr DWORD DCB_EVENT = 0x0005;
inline constexpr DWORD DCB_TYPEMASK = 0x0007;
inline constexpr DWORD DCB_NOSWITCH = 0x0008;

extern "C" {

// The entries a driver module defines (declared here so that a module built with
// hidden symbols still exports exactly these).
__attribute__((visibility("default"))) LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1,
                                                          LPARAM lParam2);
__attribute__((visibility("default"))) DWORD wodMessage(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1,
                                                        DWORD_PTR dwParam2);
__attribute__((visibility("default"))) DWORD widMessage(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1,
                                                        DWORD_PTR dwParam2);

// Calls the program back as its open asked:
// - DCB_FUNCTION: dwCallback is a DRVCALLBACK, called on the calling thread with
//   (hDevice, dwMsg, dwUser, dwParam1, dwParam2);
// - DCB_EVENT: SetEvent(dwCallback);
// - DCB_WINDOW: PostMessage(dwCallback, dwMsg, hDevice, dwParam1);
// - DCB_TASK: PostThreadMessage(dwCallback, dwMsg, hDevice, dwParam1).
// TRUE when delivered; FALSE for DCB_NULL, an unknown kind or a failed delivery. It
// takes no lock of the multimedia system, so a driver may call it from any thread,
// also while a program's call into the driver waits for it.
BOOL DriverCallback(DWORD_PTR dwCallback, DWORD dwFlags, HDRVR hDevice, DWORD dwMsg, DWORD_PTR dwUser,
                    DWORD_PTR dwParam1, DWORD_PTR dwParam2);

}  // extern "C"
