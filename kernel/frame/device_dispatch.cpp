#include "kernel/frame/device_dispatch.h"

#include "kernel/core/analog_mixer.h"
#include "kernel/core/buffer_queue.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_control.h"
#include "kernel/core/wave_io.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/request_table.h"
#include "kernel/frame/wave_buffers.h"
#include "kernel/frame/wave_instances.h"
#include "kernel/frame/wave_request.h"
#include "shared/dev_caps.h"
#include "shared/ioctl_codes.h"

namespace zel44::frame {

namespace {

using MixerGet = void (*)(core::DevStruc* device, std::uint32_t* out);
using MixerSet = void (*)(core::DevStruc* device, std::uint32_t value);
using MixerSetWithAnswer = Status (*)(core::DevStruc* device, std::uint32_t value);

// Each mixer request reads a word (get), takes one (set), or takes one and
// answers with a status word (set_with_answer).
struct MixerRequest {
  ULONG code;
  MixerGet get = nullptr;
  MixerSet set = nullptr;
  MixerSetWithAnswer set_with_answer = nullptr;
};

void mon_set_mute_by_user(core::DevStruc* device, std::uint32_t value) { core::monSetMute(device, value, 0); }

constexpr MixerRequest kMixerRequests[] = {
    {.code = IOCTL_OUT_GET_VOLUME, .get = core::outGetVolume},
    {.code = IOCTL_OUT_SET_VOLUME, .set = core::outSetVolume},
    {.code = IOCTL_OUT_GET_MUTE, .get = core::outGetMute},
    {.code = IOCTL_OUT_SET_MUTE, .set = core::outSetMute},
    {.code = IOCTL_OUT_GET_ROUTING, .get = core::outGetRouting},
    {.code = IOCTL_OUT_SET_ROUTING, .set_with_answer = core::outSetRouting},
    {.code = IOCTL_MON_GET_VOLUME, .get = core::monGetVolume},
    {.code = IOCTL_MON_SET_VOLUME, .set = core::monSetVolume},
    {.code = IOCTL_MON_GET_MUTE, .get = core::monGetMute},
    {.code = IOCTL_MON_SET_MUTE, .set = mon_set_mute_by_user},
    {.code = IOCTL_INP_GET_VOLUME, .get = core::inpGetVolume},
    {.code = IOCTL_INP_SET_VOLUME, .set = core::inpSetVolume},
    {.code = IOCTL_INP_GET_ROUTING, .get = core::inpGetRouting},
    {.code = IOCTL_INP_SET_ROUTING, .set = core::inpSetRouting},
    {.code = IOCTL_INP_GET_MUTE, .get = core::inpGetMute},
    {.code = IOCTL_INP_SET_MUTE, .set = core::inpSetMute},
};

ULONG input_word(const WaveRequest& r) {
  ULONG value = 0;
  RtlCopyMemory(&value, r.system_buffer(), sizeof value);
  return value;
}

void output_word(const WaveRequest& r, ULONG value) { RtlCopyMemory(r.system_buffer(), &value, sizeof value); }

// The card's clock sources are bound, its groups set up and its meters and
// registers usable only once its bring-up has done so: a card that failed its
// bring-up, or was never started behind one that failed, has a device record
// whose clock source is null and hardware that was never tested.
bool card_came_up(const core::DevStruc* device) {
  const core::CardStruc* card = device->header.card;
  const CardInstance* instance = CardIdToCardInstance(static_cast<DriverContext*>(card->os_context), card->number);
  return instance != nullptr && instance->started != FALSE;
}

// The mixer lives in the analog group.
bool mixer_serves(const core::DevStruc* device) {
  return device->group != nullptr && device->group->index == core::kGroupAnalog;
}

NTSTATUS mixer_dispatch(const WaveRequest& r) {
  if (!mixer_serves(r.device)) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  for (const MixerRequest& m : kMixerRequests) {
    if (m.code != r.row->code) {
      continue;
    }
    if (m.get != nullptr) {
      std::uint32_t value = 0;
      m.get(r.device, &value);
      output_word(r, value);
    } else if (m.set != nullptr) {
      m.set(r.device, input_word(r));
    } else {
      output_word(r, static_cast<ULONG>(m.set_with_answer(r.device, input_word(r))));
    }
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_DEVICE_REQUEST;
}

// The requests that neither open, close nor stream; their output is the
// table's size.
NTSTATUS serve_request(const WaveRequest& r) {
  core::DevStruc* device = r.device;
  switch (r.row->code) {
    case IOCTL_WIO_CHECK_FORMAT: {
      TWaveOpenFormat format;
      RtlCopyMemory(&format, r.system_buffer(), sizeof format);
      output_word(r, core::WIO_CheckFormat(device, &format));
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_GET_NAME:
      RtlZeroMemory(r.system_buffer(), r.row->output);
      RtlCopyMemory(r.system_buffer(), device->name.bytes, sizeof device->name.bytes);
      return STATUS_SUCCESS;
    case IOCTL_WIO_QUEUE_EMPTY:
      output_word(r, core::BuffersInQueue(device, &device->pending_queue) != 0 ? 0 : 1);
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_POS:
      output_word(r, core::GetPos(device));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_PITCH: {
      std::uint32_t pitch = 0;
      core::WIO_GetPitch(device, &pitch);
      output_word(r, pitch);
      return STATUS_SUCCESS;
    }
    case IOCTL_WIO_SET_PITCH:
      output_word(r, core::WIO_SetPitch(device, input_word(r)));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_LEVEL: {
      if (core::level_held_by_another(device, input_word(r), r.file_object())) {
        return STATUS_INVALID_HANDLE;
      }
      std::uint32_t peaks[2] = {0, 0};
      core::WIO_GetLevel(device, input_word(r), peaks);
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
      if (core::level_held_by_another(device, input_word(r), r.file_object())) {
        return STATUS_INVALID_HANDLE;
      }
      core::WIO_DisableLevel(device, input_word(r));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_RATE:
      output_word(r, core::GetSampleRate(device, 1));
      return STATUS_SUCCESS;
    case IOCTL_WIO_GET_FORMAT:
      output_word(r, core::GetFormat(device));
      return STATUS_SUCCESS;
    case IOCTL_WIO_SET_FORMAT:
      core::SetFormat(device, input_word(r));
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

// The streaming requests, sent through the caller's own streaming open.
NTSTATUS stream_request(const WaveRequest& r) {
  core::DevStruc* device = r.device;
  const bool output = device->direction == core::kDirectionOutput;
  switch (r.row->code) {
    case IOCTL_WIO_PREPARE:
      return prepare_buffer(r);
    case IOCTL_WIO_UNPREPARE:
      return unprepare_buffer(r);
    case IOCTL_WIO_ADD_BUFFER:
      return add_buffer(r);
    case IOCTL_WIO_REMOVE_BUFFER:
      return remove_buffers(r, false);
    case IOCTL_WIO_CLEAR_QUEUE:
      return remove_buffers(r, true);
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
      core::WO_Write(device, input_word(r));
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
      return reset_device(r);
  }
  return STATUS_SUCCESS;
}

NTSTATUS device_control(const WaveRequest& r) {
  if (r.row->needs_open && (r.device->open == 0 || caller_stream(r) == nullptr)) {
    return STATUS_CANCELLED;
  }
  if (r.row->needs_card && !card_came_up(r.device)) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  if (r.row->mixer) {
    status = mixer_dispatch(r);
  } else if (r.row->needs_open) {
    return stream_request(r);
  } else if (r.row->code == IOCTL_WIO_OPEN) {
    return open_wave_device(r);
  } else if (r.row->code == IOCTL_WIO_CLOSE) {
    return close_wave_device(r);
  } else if (r.row->code == IOCTL_WIO_GET_DEVCAPS) {
    const ULONG length = r.stack->Parameters.DeviceIoControl.OutputBufferLength;
    constexpr ULONG kCapsBytes = sizeof(DevCapsRecord);
    core::WIO_GetDevCaps(r.device, r.system_buffer(), length);
    r.irp->IoStatus.Information = length < kCapsBytes ? length : kCapsBytes;
    return STATUS_SUCCESS;
  } else {
    status = serve_request(r);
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
      return clean_up_wave_device(request);
    case IRP_MJ_DEVICE_CONTROL: {
      const NTSTATUS checked = find_checked_request(RequestTarget::WaveDevice, irp, stack, &request.row);
      return NT_SUCCESS(checked) ? device_control(request) : checked;
    }
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace zel44::frame
