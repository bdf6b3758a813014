/*
 * Looks up a device-control code in a constant table and measures the request's buffers against
 * the sizes in the row found. find_checked_request joins the two steps: find_request picks the row
 * by code and kind of device, then check_request_buffers compares lengths and looks at the buffers
 * themselves. The row goes back to the caller, because its needs_open, needs_card and mixer marks
 * are only carried here and not tested. The table is constant and nothing is locked or allocated.
 */
#include "kernel/frame/request_table.h"

#include <iterator>

#include "kernel/core/card_model.h"
#include "shared/card_config.h"
#include "shared/card_identity.h"
#include "shared/driver_status.h"
#include "shared/ioctl_codes.h"
#include "shared/wave_header.h"
#include "shared/wave_open.h"

namespace zel44::frame {

namespace {

// What the requests carry.
constexpr ULONG kWord = sizeof(ULONG);
constexpr ULONG kTwoWords = 2 * kWord;  // the level's peaks; the level handle and its status
// The sizes below come from the shared types themselves, so a change to one of those types also
// changes the least length that its requests must bring.
constexpr ULONG kVersion = sizeof(kDriverVersion);
constexpr ULONG kHeader = sizeof(TKernelWaveHeader);
// The one record serves as input and as output of the prepare request, so both lengths must reach
// this size.
constexpr ULONG kPrepare = sizeof(TPrepareRecord);
constexpr ULONG kFormat = sizeof(TWaveOpenFormat);
constexpr ULONG kConfig = sizeof(TCardConfigArray);
// The whole ShortString object counts, not the text in it, so a caller must offer the full field
// even for a short name.
constexpr ULONG kNameBytes = sizeof(core::ShortString<core::kDeviceNameMax>);

constexpr RequestTarget kControl = RequestTarget::ControlDevice;
constexpr RequestTarget kWave = RequestTarget::WaveDevice;

// A field a row leaves out is 0 or false.
constexpr RequestRow kRequests[] = {
    {.code = IOCTL_SYS_GET_VERSION, .target = kControl, .output = kVersion},
    {.code = IOCTL_SYS_GET_CARD_STATUS, .target = kControl, .output = sizeof(TDriverStatus)},
    {.code = IOCTL_SYS_RECONFIGURABLE, .target = kControl, .output = kWord},
    {.code = IOCTL_SYS_GET_CONFIG, .target = kControl, .output = kConfig},
    {.code = IOCTL_SYS_SET_CONFIG, .target = kControl, .input = kConfig},

    {.code = IOCTL_WIO_OPEN, .target = kWave, .input = kFormat, .output = sizeof(OpenMailbox)},
    {.code = IOCTL_WIO_CLOSE, .target = kWave, .input = kWord, .output = kWord},
    {.code = IOCTL_WIO_CHECK_FORMAT, .target = kWave, .input = kFormat, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_GET_NAME, .target = kWave, .output = kNameBytes},
    {.code = IOCTL_WIO_GET_DEVCAPS, .target = kWave, .needs_card = true},
    {.code = IOCTL_WIO_QUEUE_EMPTY, .target = kWave, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_PREPARE, .target = kWave, .input = kPrepare, .output = kPrepare, .needs_open = true},
    {.code = IOCTL_WIO_UNPREPARE, .target = kWave, .input = kHeader, .needs_open = true},
    {.code = IOCTL_WIO_ADD_BUFFER, .target = kWave, .input = kHeader, .needs_open = true},
    {.code = IOCTL_WIO_REMOVE_BUFFER, .target = kWave, .needs_open = true},
    {.code = IOCTL_WIO_CLEAR_QUEUE, .target = kWave, .needs_open = true},
    {.code = IOCTL_WIO_GET_POS, .target = kWave, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_GET_PITCH, .target = kWave, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_SET_PITCH, .target = kWave, .input = kWord, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_GET_LEVEL, .target = kWave, .input = kWord, .output = kTwoWords, .needs_card = true},
    {.code = IOCTL_WIO_ENABLE_LEVEL, .target = kWave, .output = kTwoWords, .needs_card = true},
    {.code = IOCTL_WIO_DISABLE_LEVEL, .target = kWave, .input = kWord, .needs_card = true},
    {.code = IOCTL_WIO_GET_RATE, .target = kWave, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_GET_FORMAT, .target = kWave, .output = kWord, .needs_card = true},
    {.code = IOCTL_WIO_SET_FORMAT, .target = kWave, .input = kWord, .needs_card = true},

    {.code = IOCTL_WO_WRITE, .target = kWave, .input = kWord, .needs_open = true},
    {.code = IOCTL_WO_PAUSE, .target = kWave, .needs_open = true},
    {.code = IOCTL_WO_RESTART, .target = kWave, .needs_open = true},
    {.code = IOCTL_WO_RESET, .target = kWave, .needs_open = true},
    {.code = IOCTL_OUT_GET_VOLUME, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_OUT_SET_VOLUME, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_OUT_GET_MUTE, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_OUT_SET_MUTE, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_OUT_GET_ROUTING, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_OUT_SET_ROUTING,
     .target = kWave,
     .input = kWord,
     .output = kWord,
     .needs_card = true,
     .mixer = true},

    {.code = IOCTL_MON_GET_VOLUME, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_MON_SET_VOLUME, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_MON_GET_MUTE, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_MON_SET_MUTE, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},

    {.code = IOCTL_WI_ADD, .target = kWave, .needs_open = true},
    {.code = IOCTL_WI_START, .target = kWave, .needs_open = true},
    {.code = IOCTL_WI_STOP, .target = kWave, .needs_open = true},
    {.code = IOCTL_WI_RESET, .target = kWave, .needs_open = true},
    {.code = IOCTL_INP_GET_VOLUME, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_INP_SET_VOLUME, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_INP_GET_ROUTING, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_INP_SET_ROUTING, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_INP_GET_MUTE, .target = kWave, .output = kWord, .needs_card = true, .mixer = true},
    {.code = IOCTL_INP_SET_MUTE, .target = kWave, .input = kWord, .needs_card = true, .mixer = true},
};

}  // namespace

// A linear search in which code and target must both match: IOCTL_WO_WRITE sent to the control
// device finds nothing, although the code has a row for the wave devices. The pointer leads into
// the constant table, so it stays valid for as long as the driver is loaded and is not to be
// freed.
const RequestRow* find_request(ULONG code, RequestTarget target) {
  for (const RequestRow& row : kRequests) {
    if (row.code == code && row.target == target) {
      return &row;
    }
  }
  return nullptr;
}

// Lengths are compared first, then the places where the data lies. IOCTL_WIO_GET_LEVEL, for
// example, needs 4 bytes in and 8 out, so a request with 4 and 4 is refused at the first test.
// Longer buffers pass. A row that states no size passes with whatever the request brought, null
// buffers included, so for such a request a success says nothing about its buffers.
NTSTATUS check_request_buffers(const RequestRow& row, PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG input = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG output = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (input < row.input || output < row.output) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  // The system buffer carries the input for buffered and for direct-output requests alike, so this
  // test does not depend on the method. It is skipped when the row wants no input, since the
  // pointer may then rightly be null.
  if (row.input > 0 && irp->AssociatedIrp.SystemBuffer == nullptr) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (row.output > 0) {
    // Where the output goes depends on the transfer method coded in the request: a direct-output
    // request describes the caller's pages by an MDL, any other row here answers through the
    // system buffer.
    const bool direct = ioctl_method(row.code) == kMethodOutDirect;
    // The null test must stand before MmGetMdlByteCount, which reads the MDL. The MDL's own byte
    // count is checked as well as the stack length, because it is the MDL that bounds the memory a
    // handler can map.
    if (direct ? irp->MdlAddress == nullptr || MmGetMdlByteCount(irp->MdlAddress) < row.output
               : irp->AssociatedIrp.SystemBuffer == nullptr) {
      return STATUS_BUFFER_TOO_SMALL;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS find_checked_request(RequestTarget target, PIRP irp, PIO_STACK_LOCATION stack, const RequestRow** row) {
  *row = find_request(stack->Parameters.DeviceIoControl.IoControlCode, target);
  // *row is null only for an unknown code. After a failed buffer check it still points to the row,
  // so callers must go by the status and not by the pointer.
  return *row == nullptr ? STATUS_INVALID_DEVICE_REQUEST : check_request_buffers(**row, irp, stack);
}

}  // namespace zel44::frame
