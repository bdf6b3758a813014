#pragma once
// One request to a wave device as its handlers see it, and the opens of the
// device that a request may act on: only those of the caller's own handle.
#include "kernel/core/card_model.h"
#include "kernel/frame/frame_records.h"
#include "kernel/frame/request_table.h"
#include "kernel/frame/user_instance.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

struct WaveRequest {
  SoundDeviceInfo* info;
  core::DevStruc* device;
  PIRP irp;
  PIO_STACK_LOCATION stack;
  const RequestRow* row;

  DriverContext* context() const { return info->driver_context; }
  PFILE_OBJECT file_object() const { return stack->FileObject; }
  PVOID system_buffer() const { return irp->AssociatedIrp.SystemBuffer; }
};

// True when the live instance is an open of the request's device, still in
// its list, made through the caller's handle.
bool is_callers_open(const WaveRequest& request, const UserInstance* instance);
// The instance the token names when it is an open of this device made through
// the caller's handle, else null.
UserInstance* caller_instance(const WaveRequest& request, Token32 token);
// The caller's streaming open of the device that still holds the device, else
// null: the streaming requests act only through it.
UserInstance* caller_stream(const WaveRequest& request);
// The first open of the device in the order of the opens, from `after` on
// (null: from the start), that matches; null when none does.
UserInstance* next_instance(core::DevStruc* device, UserInstance* after);

}  // namespace zel44::frame
