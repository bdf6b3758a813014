#include "kernel/frame/wave_request.h"

#include "kernel/core/kernel_list.h"

namespace zel44::frame {

namespace {

// The links lead the record, so a list entry is its instance.
UserInstance* instance_of(core::ListEntry* entry) { return reinterpret_cast<UserInstance*>(entry); }
static_assert(offsetof(UserInstance, links) == 0);

}  // namespace

UserInstance* next_instance(core::DevStruc* device, UserInstance* after) {
  core::ListEntry* head = &device->instance_list;
  core::ListEntry* entry = after != nullptr ? after->links.forward : head->forward;
  return entry != head ? instance_of(entry) : nullptr;
}

bool is_callers_open(const WaveRequest& request, const UserInstance* instance) {
  // An open's request pends from the moment it joins the device's list until
  // it leaves it (both under the driver mutex), so a record whose request is
  // gone is no longer among the device's opens.
  return instance->device == request.device && instance->file_object == request.file_object() &&
         instance->open_request != nullptr;
}

UserInstance* caller_instance(const WaveRequest& request, Token32 token) {
  UserInstance* instance = look_up_user_instance(request.context(), token, request.device);
  return instance != nullptr && is_callers_open(request, instance) ? instance : nullptr;
}

UserInstance* caller_stream(const WaveRequest& request) {
  for (UserInstance* i = next_instance(request.device, nullptr); i != nullptr; i = next_instance(request.device, i)) {
    if (i->file_object == request.file_object() && i->control_only == 0 && i->device_closed == 0 &&
        !user_instance_closing(i)) {
      return i;
    }
  }
  return nullptr;
}

}  // namespace zel44::frame
