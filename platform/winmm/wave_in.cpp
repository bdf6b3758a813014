// The wave-input functions.
#include <mmddk.h>

#include "platform/winmm/wave_calls.h"

using winmm::kInput;
using winmm::WaveTarget;

namespace {

DWORD_PTR value_of(HWAVEIN handle) { return reinterpret_cast<DWORD_PTR>(handle); }
DWORD_PTR pointer(const void* p) { return reinterpret_cast<DWORD_PTR>(p); }

MMRESULT call(HWAVEIN hwi, UINT msg, DWORD_PTR param1 = 0, DWORD_PTR param2 = 0) {
  return winmm::wave_call(kInput, value_of(hwi), WaveTarget::kHandle, true, msg, param1, param2);
}

}  // namespace

extern "C" UINT waveInGetNumDevs(void) { return winmm::wave_device_count(kInput); }

extern "C" MMRESULT waveInGetDevCapsW(UINT_PTR uDeviceID, LPWAVEINCAPSW pwic, UINT cbwic) {
  return winmm::wave_call(kInput, uDeviceID, WaveTarget::kDeviceOrHandle,
                          pwic != nullptr && cbwic >= sizeof(WAVEINCAPSW), WIDM_GETDEVCAPS, pointer(pwic), cbwic);
}

extern "C" MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic) {
  return winmm::wave_get_caps_narrow<WAVEINCAPSW>(kInput, uDeviceID, pwic, cbwic);
}

extern "C" MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                               DWORD_PTR dwInstance, DWORD fdwOpen) {
  static_assert(sizeof(HWAVEIN) == sizeof(DWORD_PTR));
  return winmm::wave_open(kInput, reinterpret_cast<DWORD_PTR*>(phwi), uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

extern "C" MMRESULT waveInClose(HWAVEIN hwi) { return winmm::wave_close(kInput, value_of(hwi)); }

extern "C" MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_prepare(kInput, value_of(hwi), pwh, cbwh, true);
}

extern "C" MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_prepare(kInput, value_of(hwi), pwh, cbwh, false);
}

extern "C" MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_header_call(kInput, value_of(hwi), WIDM_ADDBUFFER, pwh, cbwh);
}

extern "C" MMRESULT waveInStart(HWAVEIN hwi) { return call(hwi, WIDM_START); }
extern "C" MMRESULT waveInStop(HWAVEIN hwi) { return call(hwi, WIDM_STOP); }
extern "C" MMRESULT waveInReset(HWAVEIN hwi) { return call(hwi, WIDM_RESET); }

extern "C" MMRESULT waveInGetPosition(HWAVEIN hwi, LPMMTIME pmmt, UINT cbmmt) {
  return winmm::wave_get_position(kInput, value_of(hwi), pmmt, cbmmt);
}

extern "C" MMRESULT waveInMessage(HWAVEIN hwi, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2) {
  return call(hwi, uMsg, dw1, dw2);
}
