// The wave devices: five inputs and five outputs per card.
#include "kernel/core/analog_mixer.h"
#include "kernel/core/buffer_queue.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_control.h"
#include "kernel/core/wave_io.h"
#include "kernel/frame/frame_services.h"
#include "kernel/frame/request_table.h"
#include "kernel/frame/sound_dispatch.h"
#include "kernel/frame/wave_buffers.h"
#include "kernel/frame/wave_instances.h"
#include "kernel/frame/wave_request.h"
#include "shared/ioctl_codes.h"

namespace zel44::frame {

namespace {

using MixerGet = void (*)(core::DevStruc* device, std::uint32_t* out);
using MixerSet = void (*)(core::DevStruc* device, std::uint32_t value);

struct MixerRequest {
  ULONG code;
  MixerGet get;
  MixerSet set;
};

void monSetMuteByUser(core::DevStruc* device, std::uint32_t value) { core::monSetMute(device, value, 0); }

constexpr MixerRequest kMixerRequests[] = {
    {IOCTL_OUT_GET_VOLUME, core::outGetVolume, nullptr}, {IOCTL_OUT_SET_VOLUME, nullptr, core::outSetVolume},
    {IOCTL_OUT_GET_MUTE, core::outGetMute, nullptr},     {IOCTL_OUT_SET_MUTE, nullptr, core::outSetMute},
    {IOCTL_OUT_GET_ROUTING, core::outGetRouting, nullptr}, {IOCTL_MON_GET_VOLUME, core::monGetVolume, nullptr},
    {IOCTL_MON_SET_VOLUME, nullptr, core::monSetVolume}, {IOCTL_MON_GET_MUTE, core::monGetMute, nullptr},
    {IOCTL_MON_SET_MUTE, nullptr, monSetMuteByUser},     {IOCTL_INP_GET_VOLUME, core::inpGetVolume, nullptr},
    {IOCTL_INP_SET_VOLUME, nullptr, core::inpSetVolume}, {IOCTL_INP_GET_ROUTING, core::inpGetRouting, nullptr},
    {IOCTL_INP_SET_ROUTING, nullptr, core::inpSetRouting}, {IOCTL_INP_GET_MUTE, core::inpGetMute, nullptr},
    {IOCTL_INP_SET_MUTE, nullptr, core::inpSetMute},
};

ULONG InputWord(const WaveRequest& r) {
  ULONG value = 0;
  RtlCopyMemory(&value, r.system_buffer(), sizeof value);
  return value;
}

void OutputWord(const WaveRequest& r, ULONG value) { RtlCopyMemory(r.system_buffer(), &value, sizeof value); }

// The card's clock sources are bound, its groups set up and its meters and
// registers usable only once its bring-up has done so: a card that failed its
// bring-up, or was never started behind one that failed, has a device record
// whose clock source is null and hardware that was never tested.
bool CardCameUp(const core::DevStruc* device) {
  const core::CardStruc* card = device->header.card;
  const CardInstance* instance = CardIdToCardInstance(static_cast<DriverContext*>(card->os_context), card->number);
  return instance != nullptr && instance->started != FALSE;
}

// The mixer lives in the analog group.
bool MixerServes(const core::DevStruc* device) {
  return device->group != nullptr && device->group->index == core::kGroupAnalog;
}

NTSTATUS MixerDispatch(const WaveRequest& r) {
  if (!MixerServes(r.device)) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (r.row->code == IOCTL_OUT_SET_ROUTING) {
    OutputWord(r, static_cast<ULONG>(core::outSetRouting(r.device, InputWord(r))));
    return STATUS_SUCCESS;
  }
  for (const MixerRequest& m : kMixerRequests) {
    if (m.code != r.row->code) {
      continue;
    }
    if (m.get != nullptr) {
      std::uint32_t value = 0;
      m.get(r.device, &value);
      OutputWord(r, value);
    } else {
      m.set(r.device, InputWord(r));
    }
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_DEVICE_REQUEST;
}

// The requests that neither open, close nor stream; their output is the
// table's size.
NTSTATUS ServeRequest(const WaveRequest& r) {
  core::DevStruc* device = r.device;
  switch (r.row->code) {
    case IOCTL_WIO_CHECK_FORMAT: {
      TWaveOpenFormat format;
      RtlCopyMemory(&format, r.system_buffer(), sizeof format);
      OutputWord(r, core::WIO_CheckFormat(device, &format));
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_GET_NAME:
      RtlZeroMemory(r.system_buffer(), r.row->output);
      RtlCopyMemory(r.system_buffer(), device->name.bytes, sizeof device->name.bytes);
      return STATUS_SUCCESS;
    case IOCTL_WIO_QUEUE_EMPTY:
      OutputWord(r, core::BuffersInQueue(device, &device->pending_queue) != 0 ? 0 : 1);
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_POS:
      OutputWord(r, core::GetPos(device));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_PITCH: {
      std::uint32_t pitch = 0;
      core::WIO_GetPitch(device, &pitch);
      OutputWord(r, pitch);
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_SET_PITCH:
      OutputWord(r, core::WIO_SetPitch(device, InputWord(r)));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_LEVEL: {
      if (core::LevelHeldByAnother(device, InputWord(r), r.file_object())) {
        return STATUS_INVALID_HANDLE;
      }
      std::uint32_t peaks[2] = {0, 0};
      core::WIO_GetLevel(device, InputWord(r), peaks);
      RtlCopyMemory(r.system_buffer(), peaks, sizeof peaks);
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_ENABLE_LEVEL: {
      std::uint32_t words[2] = {0, 0};
      words[0] = static_cast<std::uint32_t>(core::WIO_EnableLevel(device, &words[1], r.file_object()));
      RtlCopyMemory(r.system_buffer(), words, sizeof words);
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_DISABLE_LEVEL:
      if (core::LevelHeldByAnother(device, InputWord(r), r.file_object())) {
        return STATUS_INVALID_HANDLE;
      }
      core::WIO_DisableLevel(device, InputWord(r));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_RATE:
      OutputWord(r, core::GetSampleRate(device, 1));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_FORMAT:
      OutputWord(r, core::GetFormat(device));
      return STATUS_SUCCESS;
    case IOCTL_WIO_SET_FORMAT:
      core::SetFormat(device, InputWord(r));
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

// The streaming requests, sent through the caller's own streaming open.
NTSTATUS StreamRequest(const WaveRequest& r) {
  core::DevStruc* device = r.device;
  const bool output = device->direction == core::kDirectionOutput;
  switch (r.row->code) {
    case IOCTL_WIO_PREPARE:
      return PrepareBuffer(r);
    case IOCTL_WIO_UNPREPARE:
      return UnprepareBuffer(r);
    case IOCTL_WIO_ADD_BUFFER:
      return AddBuffer(r);
    case IOCTL_WIO_REMOVE_BUFFER:
      return RemoveBuffers(r, false);
    case IOCTL_WIO_CLEAR_QUEUE:
      return RemoveBuffers(r, true);
    case IOCTL_WO_WRITE:
    case IOCTL_WO_PAUSE:
    case IOCTL_WO_RESTART:
    case IOCTL_WO_RESET:
      if (!output) {
        return STATUS_INVALID_DEVICE_REQUEST;
      }
      break;
    case IOCTL_WI_ADD:
    case IOCTL_WI_START:
    case IOCTL_WI_STOP:
    case IOCTL_WI_RESET:
      if (output) {
        return STATUS_INVALID_DEVICE_REQUEST;
      }
      break;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
  switch (r.row->code) {
    case IOCTL_WO_WRITE:
      core::WO_Write(device, InputWord(r));
      break;
    case IOCTL_WO_PAUSE:
      core::WO_Pause(device);
      break;
    case IOCTL_WO_RESTART:
      core::WO_Restart(device);
      break;
    case IOCTL_WI_ADD:
      core::WI_Add(device);
      break;
    case IOCTL_WI_START:
      core::WI_Start(device);
      break;
    case IOCTL_WI_STOP:
      core::WI_Stop(device);
      break;
    default:
      return ResetDevice(r);
  }
  return STATUS_SUCCESS;
}

NTSTATUS DeviceControl(const WaveRequest& r) {
  if (r.row->needs_open && (r.device->open == 0 || CallerStream(r) == nullptr)) {
    return STATUS_CANCELLED;
  }
  if (r.row->needs_card && !CardCameUp(r.device)) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  if (r.row->mixer) {
    status = MixerDispatch(r);
  } else if (r.row->needs_open) {
    return StreamRequest(r);
  } else if (r.row->code == IOCTL_WIO_OPEN) {
    return OpenWaveDevice(r);
  } else if (r.row->code == IOCTL_WIO_CLOSE) {
    return CloseWaveDevice(r);
  } else if (r.row->code == IOCTL_WIO_GET_DEVCAPS) {
    const ULONG length = r.stack->Parameters.DeviceIoControl.OutputBufferLength;
    constexpr ULONG kCapsBytes = 84;
    core::WIO_GetDevCaps(r.device, r.system_buffer(), length);
    r.irp->IoStatus.Information = length < kCapsBytes ? length : kCapsBytes;
    return STATUS_SUCCESS;
  } else {
    status = ServeRequest(r);
  }
  if (status == STATUS_SUCCESS) {
    r.irp->IoStatus.Information = r.row->output;
  }
  return status;
}

}  // namespace

NTSTATUS DeviceDispatchHandler(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack) {
  auto* device = static_cast<core::DevStruc*>(info->hardware_context);
  if (device == nullptr) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  WaveRequest request{info, device, irp, stack, nullptr};
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
      return STATUS_SUCCESS;
    case IRP_MJ_CLEANUP:
      return CleanUpWaveDevice(request);
    case IRP_MJ_DEVICE_CONTROL: {
      const NTSTATUS checked = FindCheckedRequest(RequestTarget::WaveDevice, irp, stack, &request.row);
      return NT_SUCCESS(checked) ? DeviceControl(request) : checked;
    }
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace zel44::frame
