#include "platform/winmm/wave_calls.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/winmm/handle_values.h"

namespace winmm {

const WaveMessages kOutput{WaveDirection::kOutput,
                           &DriverModule::wod_message,
                           &WaveDeviceTable::outputs,
                           WODM_GETDEVCAPS,
                           WODM_OPEN,
                           WODM_CLOSE,
                           WODM_PREPARE,
                           WODM_UNPREPARE,
                           WODM_GETPOS,
                           sizeof(WAVEOUTCAPSW)};
const WaveMessages kInput{WaveDirection::kInput,
                          &DriverModule::wid_message,
                          &WaveDeviceTable::inputs,
                          WIDM_GETDEVCAPS,
                          WIDM_OPEN,
                          WIDM_CLOSE,
                          WIDM_PREPARE,
                          WIDM_UNPREPARE,
                          WIDM_GETPOS,
                          sizeof(WAVEINCAPSW)};

namespace {

const std::vector<WaveDevice>& devices_of(const WaveMessages& m) {
  DriverModules& modules = DriverModules::instance();
  modules.load_wave_drivers();
  return modules.devices().*m.devices;
}

DWORD send(const WaveMessages& m, DriverModule& module, UINT local_id, UINT msg, DWORD_PTR user, DWORD_PTR param1,
           DWORD_PTR param2) {
  return (module.*m.entry)(local_id, msg, user, param1, param2);
}

DWORD send(const WaveMessages& m, WaveHandle& handle, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
  return send(m, *handle.module, handle.local_id, msg, handle.instance, param1, param2);
}

bool known_callback_kind(DWORD flags) {
  switch (flags & CALLBACK_TYPEMASK) {
    case CALLBACK_NULL:
    case CALLBACK_WINDOW:
    case CALLBACK_TASK:
    case CALLBACK_FUNCTION:
    case CALLBACK_EVENT:
      return true;
    default:
      return false;
  }
}

MMRESULT open_device(const WaveMessages& m, const WaveDevice& device, DWORD_PTR* out, LPCWAVEFORMATEX format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  auto handle = std::make_shared<WaveHandle>();
  handle->value = new_handle_value();
  handle->direction = m.direction;
  handle->module = device.module;
  handle->local_id = device.local_id;
  handle->desc.hWave = reinterpret_cast<HWAVE>(handle->value);
  handle->desc.lpFormat = const_cast<LPWAVEFORMATEX>(format);
  handle->desc.dwCallback = callback;
  handle->desc.dwInstance = instance;
  handle->desc.uMappedDeviceID = 0;
  handle->desc.dnDevNode = device.module->dev_node;

  std::lock_guard lock(device.module->lock);
  // A query makes no handle: nothing can reach it through its value.
  if (!query) {
    WaveHandles::instance().add(handle);
    *out = handle->value;
  }
  const DWORD result = send(m, *device.module, device.local_id, m.open, reinterpret_cast<DWORD_PTR>(&handle->instance),
                            reinterpret_cast<DWORD_PTR>(&handle->desc), flags);
  if (result != MMSYSERR_NOERROR && !query) {
    WaveHandles::instance().remove(handle->value);
    handle->gate.end_close(true);
    *out = 0;
  }
  return result;
}

}  // namespace

UINT wave_device_count(const WaveMessages& m) { return static_cast<UINT>(devices_of(m).size()); }

MMRESULT wave_call(const WaveMessages& m, DWORD_PTR target, WaveTarget kind, bool params_ok, UINT msg, DWORD_PTR param1,
                   DWORD_PTR param2) {
  const auto& devices = devices_of(m);
  if (kind == WaveTarget::kHandle || is_handle_value(target)) {
    const auto handle = WaveHandles::instance().find(target, m.direction);
    if (handle == nullptr) return MMSYSERR_INVALHANDLE;
    if (!params_ok) return MMSYSERR_INVALPARAM;
    GateCall call(handle->gate);
    if (!call) return MMSYSERR_INVALHANDLE;
    return send(m, *handle, msg, param1, param2);
  }
  if (target >= devices.size()) return MMSYSERR_BADDEVICEID;
  if (!params_ok) return MMSYSERR_INVALPARAM;
  const WaveDevice& device = devices[target];
  return send(m, *device.module, device.local_id, msg, 0, param1, param2);
}

MMRESULT wave_open(const WaveMessages& m, DWORD_PTR* handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                   DWORD_PTR instance, DWORD flags) {
  const auto& devices = devices_of(m);
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (handle != nullptr) *handle = 0;
  if (format == nullptr || (handle == nullptr && !query)) return MMSYSERR_INVALPARAM;
  if (!known_callback_kind(flags)) return MMSYSERR_INVALFLAG;
  DWORD_PTR unused = 0;
  DWORD_PTR* out = handle != nullptr ? handle : &unused;
  if (device != WAVE_MAPPER) {
    if (device >= devices.size()) return MMSYSERR_BADDEVICEID;
    return open_device(m, devices[device], out, format, callback, instance, flags);
  }
  // The mapper: the first device that opens with the format as it is. When none does,
  // the first refusal that is not about the format says why (a device that takes the
  // format but is busy), else WAVERR_BADFORMAT.
  if (devices.empty()) return MMSYSERR_BADDEVICEID;
  MMRESULT refusal = MMSYSERR_NOERROR;
  for (const WaveDevice& candidate : devices) {
    const MMRESULT result = open_device(m, candidate, out, format, callback, instance, flags);
    if (result == MMSYSERR_NOERROR) return result;
    if (result != WAVERR_BADFORMAT && refusal == MMSYSERR_NOERROR) refusal = result;
  }
  return refusal != MMSYSERR_NOERROR ? refusal : WAVERR_BADFORMAT;
}

MMRESULT wave_close(const WaveMessages& m, DWORD_PTR value) {
  devices_of(m);
  const auto handle = WaveHandles::instance().find(value, m.direction);
  if (handle == nullptr) return MMSYSERR_INVALHANDLE;
  switch (handle->gate.begin_close()) {
    case HandleGate::CloseStart::kClosed:
      return MMSYSERR_INVALHANDLE;
    case HandleGate::CloseStart::kBusy:
      return MMSYSERR_HANDLEBUSY;
    case HandleGate::CloseStart::kStarted:
      break;
  }
  DWORD result = MMSYSERR_NOERROR;
  {
    std::lock_guard lock(handle->module->lock);
    result = send(m, *handle, m.close, 0, 0);
  }
  if (result == MMSYSERR_NOERROR) WaveHandles::instance().remove(handle->value);
  handle->gate.end_close(result == MMSYSERR_NOERROR);
  return result;
}

MMRESULT wave_prepare(const WaveMessages& m, DWORD_PTR value, LPWAVEHDR header, UINT size, bool prepare) {
  const MMRESULT result = wave_header_call(m, value, prepare ? m.prepare : m.unprepare, header, size);
  if (result != MMSYSERR_NOTSUPPORTED) return result;
  // The driver leaves preparing to the system: there is nothing to lock or map here,
  // only the flag, and a header the driver still holds stays as it is.
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  if (prepare) {
    header->dwFlags |= WHDR_PREPARED;
  } else {
    header->dwFlags &= ~WHDR_PREPARED;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT wave_header_call(const WaveMessages& m, DWORD_PTR handle, UINT msg, LPWAVEHDR header, UINT size) {
  return wave_call(m, handle, WaveTarget::kHandle, header != nullptr && size >= sizeof(WAVEHDR), msg,
                   reinterpret_cast<DWORD_PTR>(header), size);
}

MMRESULT wave_get_position(const WaveMessages& m, DWORD_PTR handle, LPMMTIME time, UINT size) {
  return wave_call(m, handle, WaveTarget::kHandle, time != nullptr && size >= sizeof(MMTIME), m.get_pos,
                   reinterpret_cast<DWORD_PTR>(time), size);
}

void copy_device_name(const WCHAR (&wide)[MAXPNAMELEN], CHAR (&narrow)[MAXPNAMELEN]) {
  WCHAR terminated[MAXPNAMELEN + 1] = {};
  std::memcpy(terminated, wide, sizeof wide);
  std::string name(MAXPNAMELEN * 4, '\0');
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, terminated, -1, name.data(), static_cast<int>(name.size()), nullptr, nullptr);
  name.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
  if (name.size() >= MAXPNAMELEN) {
    std::size_t cut = MAXPNAMELEN - 1;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  std::memset(narrow, 0, sizeof narrow);
  std::memcpy(narrow, name.data(), name.size());
}

}  // namespace winmm
