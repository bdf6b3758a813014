// The wave-output functions.
#include <mmddk.h>

#include "platform/winmm/wave_calls.h"

using winmm::kOutput;
using winmm::WaveTarget;

namespace {

DWORD_PTR value_of(HWAVEOUT handle) { return reinterpret_cast<DWORD_PTR>(handle); }
DWORD_PTR pointer(const void* p) { return reinterpret_cast<DWORD_PTR>(p); }

MMRESULT call(HWAVEOUT hwo, UINT msg, DWORD_PTR param1 = 0, DWORD_PTR param2 = 0) {
  return winmm::wave_call(kOutput, value_of(hwo), WaveTarget::kHandle, true, msg, param1, param2);
}

}  // namespace

extern "C" UINT waveOutGetNumDevs(void) { return winmm::wave_device_count(kOutput); }

extern "C" MMRESULT waveOutGetDevCapsW(UINT_PTR uDeviceID, LPWAVEOUTCAPSW pwoc, UINT cbwoc) {
  return winmm::wave_call(kOutput, uDeviceID, WaveTarget::kDeviceOrHandle,
                          pwoc != nullptr && cbwoc >= sizeof(WAVEOUTCAPSW), WODM_GETDEVCAPS, pointer(pwoc), cbwoc);
}

extern "C" MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, LPWAVEOUTCAPSA pwoc, UINT cbwoc) {
  return winmm::wave_get_caps_narrow<WAVEOUTCAPSW>(kOutput, uDeviceID, pwoc, cbwoc);
}

extern "C" MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                                DWORD_PTR dwInstance, DWORD fdwOpen) {
  static_assert(sizeof(HWAVEOUT) == sizeof(DWORD_PTR));
  return winmm::wave_open(kOutput, reinterpret_cast<DWORD_PTR*>(phwo), uDeviceID, pwfx, dwCallback, dwInstance,
                          fdwOpen);
}

extern "C" MMRESULT waveOutClose(HWAVEOUT hwo) { return winmm::wave_close(kOutput, value_of(hwo)); }

extern "C" MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_prepare(kOutput, value_of(hwo), pwh, cbwh, true);
}

extern "C" MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_prepare(kOutput, value_of(hwo), pwh, cbwh, false);
}

extern "C" MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  return winmm::wave_header_call(kOutput, value_of(hwo), WODM_WRITE, pwh, cbwh);
}

extern "C" MMRESULT waveOutPause(HWAVEOUT hwo) { return call(hwo, WODM_PAUSE); }
extern "C" MMRESULT waveOutRestart(HWAVEOUT hwo) { return call(hwo, WODM_RESTART); }
extern "C" MMRESULT waveOutReset(HWAVEOUT hwo) { return call(hwo, WODM_RESET); }
extern "C" MMRESULT waveOutBreakLoop(HWAVEOUT hwo) { return call(hwo, WODM_BREAKLOOP); }

extern "C" MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt) {
  return winmm::wave_get_position(kOutput, value_of(hwo), pmmt, cbmmt);
}

extern "C" MMRESULT waveOutGetPitch(HWAVEOUT hwo, LPDWORD pdwPitch) {
  return winmm::wave_call(kOutput, value_of(hwo), WaveTarget::kHandle, pdwPitch != nullptr, WODM_GETPITCH,
                          pointer(pdwPitch), 0);
}

extern "C" MMRESULT waveOutSetPitch(HWAVEOUT hwo, DWORD dwPitch) { return call(hwo, WODM_SETPITCH, dwPitch); }

extern "C" MMRESULT waveOutGetPlaybackRate(HWAVEOUT hwo, LPDWORD pdwRate) {
  return winmm::wave_call(kOutput, value_of(hwo), WaveTarget::kHandle, pdwRate != nullptr, WODM_GETPLAYBACKRATE,
                          pointer(pdwRate), 0);
}

extern "C" MMRESULT waveOutSetPlaybackRate(HWAVEOUT hwo, DWORD dwRate) {
  return call(hwo, WODM_SETPLAYBACKRATE, dwRate);
}

extern "C" MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume) {
  return winmm::wave_call(kOutput, value_of(hwo), WaveTarget::kDeviceOrHandle, pdwVolume != nullptr, WODM_GETVOLUME,
                          pointer(pdwVolume), 0);
}

extern "C" MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
  return winmm::wave_call(kOutput, value_of(hwo), WaveTarget::kDeviceOrHandle, true, WODM_SETVOLUME, dwVolume, 0);
}

extern "C" MMRESULT waveOutMessage(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dw1, DWORD_PTR dw2) {
  return call(hwo, uMsg, dw1, dw2);
}
