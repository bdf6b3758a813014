#pragma once
// Every device-control request the driver serves, with the least input and
// output each must carry and what it needs of the addressed device. A request
// whose buffers are shorter is refused before its handler runs, so no handler
// ever reads or writes past what the caller sent.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

enum class RequestTarget : UCHAR { ControlDevice, WaveDevice };

struct RequestRow {
  ULONG code;
  RequestTarget target;
  ULONG input = 0;   // bytes at least
  ULONG output = 0;  // bytes at least; for a request with an output also the bytes returned
  // Refused with STATUS_CANCELLED while the device is not open for streaming.
  bool needs_open = false;
  // Reaches the card's clock sources, groups, meters or registers without an
  // open: served only on a card whose bring-up set its groups up (a card that
  // failed, or was never started behind one that did, has none of them).
  bool needs_card = false;
  // Served only for devices of the analog group (and, as needs_card, of a card
  // whose groups were set up).
  bool mixer = false;
};

// The row of the code on that kind of device, or null.
const RequestRow* find_request(ULONG code, RequestTarget target);

// The row of the request's code on that kind of device with its buffers
// checked: STATUS_INVALID_DEVICE_REQUEST for an unknown code, else as
// check_request_buffers.
NTSTATUS find_checked_request(RequestTarget target, PIRP irp, PIO_STACK_LOCATION stack, const RequestRow** row);

// STATUS_SUCCESS when the request's buffers hold at least the row's sizes,
// else STATUS_BUFFER_TOO_SMALL.
NTSTATUS check_request_buffers(const RequestRow& row, PIRP irp, PIO_STACK_LOCATION stack);

}  // namespace zel44::frame
