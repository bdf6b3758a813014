#pragma once
// The multimedia system as a program sees it: the wave functions, the installable
// drivers, the multimedia timers and their types, records and codes, at global scope
// as programs written for the original platform name them. It needs only the basic
// types (<windef.h>); a program usually includes <windows.h> first.
//
// Records keep the layout a 64-bit program expects: handles, addresses and user
// values are pointer-sized; WAVEFORMATEX is packed to 18 bytes (then cbSize bytes of
// its format's own); the capability records and MMTIME have no addresses and keep
// their sizes.
//
// Wave handles, driver handles and device identifiers: a handle is a value above
// 0xFFFFFFFF, handed out once and never reused in the process; a device identifier is
// a UINT. Where a call takes either (waveOutGetDevCaps, waveOutGetVolume,
// waveOutSetVolume), a value that fits a UINT is a device identifier.
#include <windef.h>

// ------------------------------------------------------------------ types

using MMRESULT = UINT;
using MMVERSION = UINT;

DECLARE_HANDLE(HDRVR);
DECLARE_HANDLE(HWAVE);
DECLARE_HANDLE(HWAVEOUT);
DECLARE_HANDLE(HWAVEIN);
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

inline constexpr UINT MAXPNAMELEN = 32;
inline constexpr UINT MAXERRORLENGTH = 256;

// ----------------------------------------------------------------- results

inline constexpr MMRESULT MMSYSERR_BASE = 0;
inline constexpr MMRESULT WAVERR_BASE = 32;
inline constexpr MMRESULT TIMERR_BASE = 96;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_LASTERROR = 12;

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;
inline constexpr MMRESULT WAVERR_LASTERROR = 35;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT TIMERR_STRUCT = 129;

// ------------------------------------------------------- installable drivers

// Messages every installable driver's DriverProc receives.
inline constexpr UINT DRV_LOAD = 0x0001;
inline constexpr UINT DRV_ENABLE = 0x0002;
inline constexpr UINT DRV_OPEN = 0x0003;
inline constexpr UINT DRV_CLOSE = 0x0004;
inline constexpr UINT DRV_DISABLE = 0x0005;
inline constexpr UINT DRV_FREE = 0x0006;
inline constexpr UINT DRV_CONFIGURE = 0x0007;
inline constexpr UINT DRV_QUERYCONFIGURE = 0x0008;
inline constexpr UINT DRV_INSTALL = 0x0009;
inline constexpr UINT DRV_REMOVE = 0x000A;
inline constexpr UINT DRV_EXITSESSION = 0x000B;
inline constexpr UINT DRV_POWER = 0x000F;
inline constexpr UINT DRV_RESERVED = 0x0800;
inline constexpr UINT DRV_USER = 0x4000;

// Answers to DRV_CONFIGURE, DRV_INSTALL and DRV_REMOVE.
inline constexpr LRESULT DRVCNF_CANCEL = 0;
inline constexpr LRESULT DRVCNF_OK = 1;
inline constexpr LRESULT DRVCNF_RESTART = 2;

// An installable driver's entry, exported as "DriverProc".
using DRIVERPROC = LRESULT (*)(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2);

// The form of a program's callback function (CALLBACK_FUNCTION).
using DRVCALLBACK = void(HDRVR hdrvr, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
using LPDRVCALLBACK = DRVCALLBACK*;
using PDRVCALLBACK = DRVCALLBACK*;

// ------------------------------------------------------------------ waves

// Opens the first device, in identifier order, that accepts the format as it is.
#define WAVE_MAPPER (static_cast<UINT>(-1))

// waveOutOpen and waveInOpen flags.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
inline constexpr DWORD WAVE_MAPPED = 0x0004;
inline constexpr DWORD WAVE_FORMAT_DIRECT = 0x0008;

// The callback kinds of an open (the high word of its flags).
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_TASK = 0x00020000;
inline constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_EVENT = 0x00050000;

// Callback messages; a window or thread callback receives them as window messages
// (wParam the wave handle, lParam the header for WOM_DONE and WIM_DATA).
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;
inline constexpr UINT WOM_OPEN = MM_WOM_OPEN;
inline constexpr UINT WOM_CLOSE = MM_WOM_CLOSE;
inline constexpr UINT WOM_DONE = MM_WOM_DONE;
inline constexpr UINT WIM_OPEN = MM_WIM_OPEN;
inline constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
inline constexpr UINT WIM_DATA = MM_WIM_DATA;

using WAVECALLBACK = DRVCALLBACK;
using LPWAVECALLBACK = WAVECALLBACK*;

// Header flags.
inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
inline constexpr DWORD WHDR_ENDLOOP = 0x00000008;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

// Capability support flags (dwSupport).
inline constexpr DWORD WAVECAPS_PITCH = 0x0001;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020;

// Standard formats of the capability records (dwFormats): rate, mono or stereo, 8 or
// 16 bits. 1 = 11025 Hz, 2 = 22050 Hz, 4 and 44 = 44100 Hz, 48 and 96 likewise.
inline constexpr DWORD WAVE_INVALIDFORMAT = 0x00000000;
inline constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002;
inline constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004;
inline constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008;
inline constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010;
inline constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020;
inline constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040;
inline constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080;
inline constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100;
inline constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200;
inline constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400;
inline constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;
inline constexpr DWORD WAVE_FORMAT_44M08 = WAVE_FORMAT_4M08;
inline constexpr DWORD WAVE_FORMAT_44S08 = WAVE_FORMAT_4S08;
inline constexpr DWORD WAVE_FORMAT_44M16 = WAVE_FORMAT_4M16;
inline constexpr DWORD WAVE_FORMAT_44S16 = WAVE_FORMAT_4S16;
inline constexpr DWORD WAVE_FORMAT_48M08 = 0x00001000;
inline constexpr DWORD WAVE_FORMAT_48S08 = 0x00002000;
inline constexpr DWORD WAVE_FORMAT_48M16 = 0x00004000;
inline constexpr DWORD WAVE_FORMAT_48S16 = 0x00008000;
inline constexpr DWORD WAVE_FORMAT_96M08 = 0x00010000;
inline constexpr DWORD WAVE_FORMAT_96S08 = 0x00020000;
inline constexpr DWORD WAVE_FORMAT_96M16 = 0x00040000;
inline constexpr DWORD WAVE_FORMAT_96S16 = 0x00080000;

// Format tags.
inline constexpr WORD WAVE_FORMAT_PCM = 1;

// The records of a wave format are packed: 18 bytes of WAVEFORMATEX, then cbSize bytes
// that belong to the format tag (a PCM format needs none; a driver may read them).
#pragma pack(push, 1)
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
using PWAVEFORMAT = WAVEFORMAT*;
using LPWAVEFORMAT = WAVEFORMAT*;
using PPCMWAVEFORMAT = PCMWAVEFORMAT*;
using LPPCMWAVEFORMAT = PCMWAVEFORMAT*;
using PWAVEFORMATEX = WAVEFORMATEX*;
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
static_assert(sizeof(WAVEFORMAT) == 14);
static_assert(sizeof(PCMWAVEFORMAT) == 16);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nChannels) == 2);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16);

// One buffer of a wave stream. The program owns it; the driver writes dwFlags,
// dwBytesRecorded and reserved while it holds it.
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using PWAVEHDR = WAVEHDR*;
using NPWAVEHDR = WAVEHDR*;
using LPWAVEHDR = WAVEHDR*;
static_assert(sizeof(WAVEHDR) == 48);
static_assert(offsetof(WAVEHDR, dwBufferLength) == 8);
static_assert(offsetof(WAVEHDR, dwBytesRecorded) == 12);
static_assert(offsetof(WAVEHDR, dwUser) == 16);
static_assert(offsetof(WAVEHDR, dwFlags) == 24);
static_assert(offsetof(WAVEHDR, dwLoops) == 28);
static_assert(offsetof(WAVEHDR, lpNext) == 32);
static_assert(offsetof(WAVEHDR, reserved) == 40);

// Capabilities. The W forms are what drivers fill; the A forms carry the name as UTF-8,
// cut at a character boundary to fit.
struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEOUTCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
struct WAVEINCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
using PWAVEOUTCAPSA = WAVEOUTCAPSA*;
using LPWAVEOUTCAPSA = WAVEOUTCAPSA*;
using PWAVEOUTCAPSW = WAVEOUTCAPSW*;
using LPWAVEOUTCAPSW = WAVEOUTCAPSW*;
using PWAVEINCAPSA = WAVEINCAPSA*;
using LPWAVEINCAPSA = WAVEINCAPSA*;
using PWAVEINCAPSW = WAVEINCAPSW*;
using LPWAVEINCAPSW = WAVEINCAPSW*;
static_assert(sizeof(WAVEOUTCAPSW) == 84);
static_assert(offsetof(WAVEOUTCAPSW, vDriverVersion) == 4);
static_assert(offsetof(WAVEOUTCAPSW, szPname) == 8);
static_assert(offsetof(WAVEOUTCAPSW, dwFormats) == 72);
static_assert(offsetof(WAVEOUTCAPSW, wChannels) == 76);
static_assert(offsetof(WAVEOUTCAPSW, dwSupport) == 80);
static_assert(sizeof(WAVEINCAPSW) == 80);
static_assert(offsetof(WAVEINCAPSW, dwFormats) == 72);
static_assert(offsetof(WAVEINCAPSW, wChannels) == 76);
static_assert(sizeof(WAVEOUTCAPSA) == 52);
static_assert(sizeof(WAVEINCAPSA) == 48);

// A position, in the unit its caller asks for in wType; a driver that cannot give
// that unit answers in another and says so in wType.
inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;
inline constexpr UINT TIME_SMPTE = 0x0008;
inline constexpr UINT TIME_MIDI = 0x0010;
inline constexpr UINT TIME_TICKS = 0x0020;

struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
    struct {
      BYTE hour;
      BYTE min;
      BYTE sec;
      BYTE frame;
      BYTE fps;
      BYTE dummy;
      BYTE pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};
using PMMTIME = MMTIME*;
using NPMMTIME = MMTIME*;
using LPMMTIME = MMTIME*;
static_assert(sizeof(MMTIME) == 12);
static_assert(offsetof(MMTIME, u) == 4);

// --------------------------------------------------------------- timers

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

using TIMECALLBACK = void(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
using LPTIMECALLBACK = TIMECALLBACK*;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using PTIMECAPS = TIMECAPS*;
using NPTIMECAPS = TIMECAPS*;
using LPTIMECAPS = TIMECAPS*;
static_assert(sizeof(TIMECAPS) == 8);

extern "C" {

// --------------------------------------------------------- installable drivers

// Opens an installable driver. With lpSectionName NULL (or "drivers32") a drivers32
// value named lpDriverName names the module file; else, or without such a value,
// lpDriverName is the module's file name. Either way the module is looked for in the
// system directory only, its name without regard to case; a name with a directory part
// opens nothing. A module already loaded in this process (by the wave devices or
// another open, in any letter case) gets only DRV_OPEN; one loaded now gets DRV_LOAD
// and DRV_ENABLE first. DRV_OPEN carries lParam2 as its second parameter, and its
// non-zero answer is the driver identifier of every later message through the
// handle. NULL when the module cannot be found or loaded, exports no DriverProc, or
// answers 0 to DRV_LOAD or DRV_OPEN.
HDRVR OpenDriver(LPCWSTR lpDriverName, LPCWSTR lpSectionName, LPARAM lParam2);
// Sends DRV_CLOSE and returns its answer. When the module's last user goes (the wave
// devices are one user until the process ends), DRV_DISABLE and DRV_FREE follow and
// the module is unloaded. 0 for a handle that is not open.
LRESULT CloseDriver(HDRVR hDriver, LPARAM lParam1, LPARAM lParam2);
// DriverProc(driver identifier, hDriver, msg, lParam1, lParam2), its answer unchanged;
// 0 for a handle that is not open.
LRESULT SendDriverMessage(HDRVR hDriver, UINT msg, LPARAM lParam1, LPARAM lParam2);
// What a driver hands the messages it does not handle: 0 for every message.
LRESULT DefDriverProc(DWORD_PTR dwDriverIdentifier, HDRVR hdrvr, UINT uMsg, LPARAM lParam1, LPARAM lParam2);

// ------------------------------------------------------------ wave output

// Every wave call first loads the drivers of the drivers32 values "wave", "wave1" ...
// "wave9" (once per process) and checks its arguments before any driver sees them: a
// live handle of the call's direction (else MMSYSERR_INVALHANDLE), a device identifier
// below the count (MMSYSERR_BADDEVICEID), no NULL record and no size below the
// record's (MMSYSERR_INVALPARAM), a known callback kind (MMSYSERR_INVALFLAG). A close
// waits for the other calls through its handle and holds back new ones; other calls
// through one handle run at once.
UINT waveOutGetNumDevs(void);
MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc);
MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc);
// Opens device uDeviceID, or with WAVE_MAPPER the first that accepts the format. The
// handle exists before the driver sees the open, so a WOM_OPEN made inside it carries
// a valid handle. With WAVE_FORMAT_QUERY only asks whether the format is accepted
// (phwo may then be NULL) and makes no handle.
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen);
// A close the driver refuses (WAVERR_STILLPLAYING while buffers are queued) leaves
// the handle open and usable.
MMRESULT waveOutClose(HWAVEOUT hwo);
// A driver that leaves preparing to the system (MMSYSERR_NOTSUPPORTED) gets its
// default: WHDR_PREPARED set or cleared, WAVERR_STILLPLAYING while WHDR_INQUEUE is set.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutBreakLoop(HWAVEOUT hwo);
MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt);
MMRESULT waveOutGetPitch(HWAVEOUT hwo, LPDWORD pdwPitch);
MMRESULT waveOutSetPitch(HWAVEOUT hwo, DWORD dwPitch);
MMRESULT waveOutGetPlaybackRate(HWAVEOUT hwo, LPDWORD pdwRate);
MMRESULT waveOutSetPlaybackRate(HWAVEOUT hwo, DWORD dwRate);
// hwo may be a device identifier: the driver then gets the message with dwUser 0.
MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
// Any message, with the handle's driver instance; the driver's answer unchanged. The
// parameters are the driver's business: nothing is checked.
MMRESULT waveOutMessage(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);

// ------------------------------------------------------------- wave input

UINT waveInGetNumDevs(void);
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic);
MMRESULT waveInGetDevCapsW(UINT_PTR uDeviceID, LPWAVEINCAPSW pwic, UINT cbwic);
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                    DWORD fdwOpen);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt);
MMRESULT waveInMessage(HWAVEIN hwi, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2);

// ---------------------------------------------------------------- timers

// Starts a timer whose first call comes after uDelay ms (and, periodic, every uDelay
// ms after that), on the timer thread, one callback at a time, never on the caller's
// thread; a callback should do little more than post a message. In a process
// connected to a machine the timers run on machine time and never move it. Returns
// the timer's identifier, never 0 and never reused, or 0 for a delay outside the
// capabilities, no callback or an unknown event kind.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent);
// Stops the timer. When it returns, the timer's callback is not running and will not
// run again (except when called from that callback itself, which then finishes).
MMRESULT timeKillEvent(UINT uTimerID);
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);

}  // extern "C"

// The undecorated names take the UTF-8 ("A") forms, or the UTF-16 ones when UNICODE is
// defined.
#if defined(UNICODE)
using WAVEOUTCAPS = WAVEOUTCAPSW;
using WAVEINCAPS = WAVEINCAPSW;
inline MMRESULT waveOutGetDevCaps(UINT_PTR d, LPWAVEOUTCAPSW c, UINT n) { return waveOutGetDevCapsW(d, c, n); }
inline MMRESULT waveInGetDevCaps(UINT_PTR d, LPWAVEINCAPSW c, UINT n) { return waveInGetDevCapsW(d, c, n); }
#else
using WAVEOUTCAPS = WAVEOUTCAPSA;
using WAVEINCAPS = WAVEINCAPSA;
inline MMRESULT waveOutGetDevCaps(UINT_PTR d, LPWAVEOUTCAPSA c, UINT n) { return waveOutGetDevCapsA(d, c, n); }
inline MMRESULT waveInGetDevCaps(UINT_PTR d, LPWAVEINCAPSA c, UINT n) { return waveInGetDevCapsA(d, c, n); }
#endif
using PWAVEOUTCAPS = WAVEOUTCAPS*;
using LPWAVEOUTCAPS = WAVEOUTCAPS*;
using PWAVEINCAPS = WAVEINCAPS*;
using LPWAVEINCAPS = WAVEINCAPS*;
