#pragma once
// What the wave-output and wave-input functions share: the checks the multimedia
// system makes before any driver call, and the routing of a call to its driver's
// entry (wodMessage or widMessage) with the driver's device number and instance.
#include <mmddk.h>

#include <vector>

#include "platform/winmm/driver_modules.h"
#include "platform/winmm/wave_handles.h"

namespace winmm {

// The messages of one direction.
struct WaveMessages {
  WaveDirection direction;
  WAVEMESSAGEPROC DriverModule::*entry;
  std::vector<WaveDevice> WaveDeviceTable::*devices;
  UINT get_dev_caps;
  UINT open;
  UINT close;
  UINT prepare;
  UINT unprepare;
  UINT get_pos;
  UINT caps_size;  // the W capability record
};
extern const WaveMessages kOutput;
extern const WaveMessages kInput;

UINT wave_device_count(const WaveMessages& m);

// What a call may be addressed to.
enum class WaveTarget {
  kHandle,          // an open handle of the direction
  kDeviceOrHandle,  // also a device identifier: the driver then gets dwUser 0
};

// One call: the target checked (MMSYSERR_INVALHANDLE, MMSYSERR_BADDEVICEID), then
// params_ok (else MMSYSERR_INVALPARAM), then the message to the driver with the
// handle's instance, inside the handle's exclusion. The driver's answer unchanged.
MMRESULT wave_call(const WaveMessages& m, DWORD_PTR target, WaveTarget kind, bool params_ok, UINT msg, DWORD_PTR param1,
                   DWORD_PTR param2);

MMRESULT wave_open(const WaveMessages& m, DWORD_PTR* handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                   DWORD_PTR instance, DWORD flags);
MMRESULT wave_close(const WaveMessages& m, DWORD_PTR handle);
// Prepare or unprepare, with the default for a driver that leaves it to the system.
MMRESULT wave_prepare(const WaveMessages& m, DWORD_PTR handle, LPWAVEHDR header, UINT size, bool prepare);

// Calls that carry a record: a header (prepare, write, add buffer) or an MMTIME.
MMRESULT wave_header_call(const WaveMessages& m, DWORD_PTR handle, UINT msg, LPWAVEHDR header, UINT size);
MMRESULT wave_get_position(const WaveMessages& m, DWORD_PTR handle, LPMMTIME time, UINT size);

// A UTF-16 device name as UTF-8 in a CHAR[MAXPNAMELEN], cut at a character boundary.
void copy_device_name(const WCHAR (&wide)[MAXPNAMELEN], CHAR (&narrow)[MAXPNAMELEN]);

// The 8-bit capability record: drivers fill the UTF-16 one, the name is converted here.
template <typename Wide, typename Narrow>
MMRESULT wave_get_caps_narrow(const WaveMessages& m, UINT_PTR device_or_handle, Narrow* narrow, UINT size) {
  Wide wide{};
  const MMRESULT result =
      wave_call(m, device_or_handle, WaveTarget::kDeviceOrHandle, narrow != nullptr && size >= sizeof(Narrow),
                m.get_dev_caps, reinterpret_cast<DWORD_PTR>(&wide), sizeof wide);
  if (result != MMSYSERR_NOERROR) return result;
  narrow->wMid = wide.wMid;
  narrow->wPid = wide.wPid;
  narrow->vDriverVersion = wide.vDriverVersion;
  copy_device_name(wide.szPname, narrow->szPname);
  narrow->dwFormats = wide.dwFormats;
  narrow->wChannels = wide.wChannels;
  narrow->wReserved1 = wide.wReserved1;
  if constexpr (requires { narrow->dwSupport; }) narrow->dwSupport = wide.dwSupport;
  return MMSYSERR_NOERROR;
}

}  // namespace winmm
