#include "kernel/frame/request_table.h"

#include <iterator>

#include "shared/card_config.h"
#include "shared/driver_status.h"
#include "shared/ioctl_codes.h"
#include "shared/wave_header.h"
#include "shared/wave_open.h"

namespace zel44::frame {

namespace {

constexpr ULONG kWord = 4;
constexpr ULONG kHeader = sizeof(TKernelWaveHeader);
constexpr ULONG kPrepare = sizeof(TPrepareRecord);
constexpr ULONG kFormat = sizeof(TWaveOpenFormat);
constexpr ULONG kConfig = sizeof(TCardConfigArray);
constexpr ULONG kNameBytes = 64;

constexpr RequestTarget C = RequestTarget::ControlDevice;
constexpr RequestTarget W = RequestTarget::WaveDevice;

// code, target, input, output, needs an open, needs a card that came up, mixer
constexpr RequestRow kRequests[] = {
    {IOCTL_SYS_GET_VERSION, C, 0, 2, false, false, false},
    {IOCTL_SYS_GET_CARD_STATUS, C, 0, sizeof(TDriverStatus), false, false, false},
    {IOCTL_SYS_RECONFIGURABLE, C, 0, kWord, false, false, false},
    {IOCTL_SYS_GET_CONFIG, C, 0, kConfig, false, false, false},
    {IOCTL_SYS_SET_CONFIG, C, kConfig, 0, false, false, false},

    {IOCTL_WIO_OPEN, W, kFormat, sizeof(OpenMailbox), false, false, false},
    {IOCTL_WIO_CLOSE, W, kWord, kWord, false, false, false},
    {IOCTL_WIO_CHECK_FORMAT, W, kFormat, kWord, false, true, false},
    {IOCTL_WIO_GET_NAME, W, 0, kNameBytes, false, false, false},
    {IOCTL_WIO_GET_DEVCAPS, W, 0, 0, false, true, false},
    {IOCTL_WIO_QUEUE_EMPTY, W, 0, kWord, false, true, false},
    {IOCTL_WIO_PREPARE, W, kPrepare, kPrepare, true, false, false},
    {IOCTL_WIO_UNPREPARE, W, kHeader, 0, true, false, false},
    {IOCTL_WIO_ADD_BUFFER, W, kHeader, 0, true, false, false},
    {IOCTL_WIO_REMOVE_BUFFER, W, 0, 0, true, false, false},
    {IOCTL_WIO_CLEAR_QUEUE, W, 0, 0, true, false, false},
    {IOCTL_WIO_GET_POS, W, 0, kWord, false, true, false},
    {IOCTL_WIO_GET_PITCH, W, 0, kWord, false, true, false},
    {IOCTL_WIO_SET_PITCH, W, kWord, kWord, false, true, false},
    {IOCTL_WIO_GET_LEVEL, W, kWord, 2 * kWord, false, true, false},
    {IOCTL_WIO_ENABLE_LEVEL, W, 0, 2 * kWord, false, true, false},
    {IOCTL_WIO_DISABLE_LEVEL, W, kWord, 0, false, true, false},
    {IOCTL_WIO_GET_RATE, W, 0, kWord, false, true, false},
    {IOCTL_WIO_GET_FORMAT, W, 0, kWord, false, true, false},
    {IOCTL_WIO_SET_FORMAT, W, kWord, 0, false, true, false},

    {IOCTL_WO_WRITE, W, kWord, 0, true, false, false},
    {IOCTL_WO_PAUSE, W, 0, 0, true, false, false},
    {IOCTL_WO_RESTART, W, 0, 0, true, false, false},
    {IOCTL_WO_RESET, W, 0, 0, true, false, false},
    {IOCTL_OUT_GET_VOLUME, W, 0, kWord, false, true, true},
    {IOCTL_OUT_SET_VOLUME, W, kWord, 0, false, true, true},
    {IOCTL_OUT_GET_MUTE, W, 0, kWord, false, true, true},
    {IOCTL_OUT_SET_MUTE, W, kWord, 0, false, true, true},
    {IOCTL_OUT_GET_ROUTING, W, 0, kWord, false, true, true},
    {IOCTL_OUT_SET_ROUTING, W, kWord, kWord, false, true, true},

    {IOCTL_MON_GET_VOLUME, W, 0, kWord, false, true, true},
    {IOCTL_MON_SET_VOLUME, W, kWord, 0, false, true, true},
    {IOCTL_MON_GET_MUTE, W, 0, kWord, false, true, true},
    {IOCTL_MON_SET_MUTE, W, kWord, 0, false, true, true},

    {IOCTL_WI_ADD, W, 0, 0, true, false, false},
    {IOCTL_WI_START, W, 0, 0, true, false, false},
    {IOCTL_WI_STOP, W, 0, 0, true, false, false},
    {IOCTL_WI_RESET, W, 0, 0, true, false, false},
    {IOCTL_INP_GET_VOLUME, W, 0, kWord, false, true, true},
    {IOCTL_INP_SET_VOLUME, W, kWord, 0, false, true, true},
    {IOCTL_INP_GET_ROUTING, W, 0, kWord, false, true, true},
    {IOCTL_INP_SET_ROUTING, W, kWord, 0, false, true, true},
    {IOCTL_INP_GET_MUTE, W, 0, kWord, false, true, true},
    {IOCTL_INP_SET_MUTE, W, kWord, 0, false, true, true},
};

}  // namespace

const RequestRow* FindRequest(ULONG code, RequestTarget target) {
  for (const RequestRow& row : kRequests) {
    if (row.code == code && row.target == target) {
      return &row;
    }
  }
  return nullptr;
}

NTSTATUS CheckRequestBuffers(const RequestRow& row, PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG input = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG output = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (input < row.input || output < row.output) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (row.input > 0 && irp->AssociatedIrp.SystemBuffer == nullptr) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (row.output > 0) {
    const bool direct = ioctl_method(row.code) == kMethodOutDirect;
    if (direct ? irp->MdlAddress == nullptr || MmGetMdlByteCount(irp->MdlAddress) < row.output
               : irp->AssociatedIrp.SystemBuffer == nullptr) {
      return STATUS_BUFFER_TOO_SMALL;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS FindCheckedRequest(RequestTarget target, PIRP irp, PIO_STACK_LOCATION stack, const RequestRow** row) {
  *row = FindRequest(stack->Parameters.DeviceIoControl.IoControlCode, target);
  return *row == nullptr ? STATUS_INVALID_DEVICE_REQUEST : CheckRequestBuffers(**row, irp, stack);
}

}  // namespace zel44::frame
