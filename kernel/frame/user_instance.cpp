#include "kernel/frame/user_instance.h"

#include <atomic>

#include "kernel/frame/delivery_slot.h"
#include "kernel/frame/frame_routines.h"

namespace zel44::frame {
namespace {

DriverContext* context_of(const UserInstance* instance) { return instance->device_info->driver_context; }

void close_event_handle(HANDLE* handle) {
  if (*handle != nullptr) {
    ZwClose(*handle);
    *handle = nullptr;
  }
}

void free_block(PVOID block) { ReleaseMemory(&block); }

}  // namespace

UserInstance* allocate_user_instance(SoundDeviceInfo* device_info, core::DevStruc* device) {
  auto* instance = static_cast<UserInstance*>(AllocateMemory(sizeof(UserInstance)));
  if (instance == nullptr) {
    return nullptr;
  }
  instance->device_info = device_info;
  instance->device = device;
  instance->token = issue_token(&device_info->driver_context->instance_tokens, instance, device);
  if (instance->token == kNoToken) {
    void* block = instance;
    ReleaseMemory(&block);
    return nullptr;
  }
  return instance;
}

UserInstance* look_up_user_instance(DriverContext* context, Token32 token, const core::DevStruc* device) {
  return static_cast<UserInstance*>(look_up_token(&context->instance_tokens, token, device));
}

bool user_instance_idle(const UserInstance* instance) {
  return std::atomic_ref<LONG>(const_cast<LONG&>(instance->pending_notifications)).load(std::memory_order_acquire) == 0;
}

bool user_instance_closing(const UserInstance* instance) {
  return std::atomic_ref<LONG>(const_cast<LONG&>(instance->closing)).load(std::memory_order_acquire) != 0;
}

bool FreeUserInstance(UserInstance* instance) {
  if (!user_instance_idle(instance)) {
    return false;
  }
  close_event_handle(&instance->kernel_event_handle);
  close_event_handle(&instance->ready_event_handle);
  close_event_handle(&instance->ack_event_handle);
  DriverContext* context = context_of(instance);
  retire_owner_tokens(&context->block_tokens, instance, free_block);
  ReleaseMemory(&instance->cancel_work);
  retire_token(&context->instance_tokens, instance->token, instance->device);
  void* block = instance;
  ReleaseMemory(&block);
  return true;
}

core::QueuedBuffer* create_instance_block(UserInstance* instance, Token32 header_value, Token32* block_token) {
  auto* block = core::allocate_record<core::QueuedBuffer>();
  if (block == nullptr) {
    return nullptr;
  }
  *block_token = issue_token(&context_of(instance)->block_tokens, block, instance);
  if (*block_token == kNoToken) {
    free_block(block);
    return nullptr;
  }
  block->header_value = header_value;
  block->notification.instance = instance;
  return block;
}

core::QueuedBuffer* look_up_instance_block(UserInstance* instance, Token32 block_token) {
  return static_cast<core::QueuedBuffer*>(look_up_token(&context_of(instance)->block_tokens, block_token, instance));
}

core::QueuedBuffer* look_up_block(DriverContext* context, Token32 block_token, UserInstance** owner) {
  const void* instance = nullptr;
  PVOID block = look_up_token_and_owner(&context->block_tokens, block_token, &instance);
  *owner = static_cast<UserInstance*>(const_cast<void*>(instance));
  return static_cast<core::QueuedBuffer*>(block);
}

bool free_instance_block(UserInstance* instance, Token32 block_token) {
  core::QueuedBuffer* block = look_up_instance_block(instance, block_token);
  if (block == nullptr ||
      std::atomic_ref<core::BufferQueue*>(block->queue).load(std::memory_order_acquire) != nullptr ||
      !notification_idle(&block->notification)) {
    return false;
  }
  retire_token(&context_of(instance)->block_tokens, block_token, instance);
  free_block(block);
  return true;
}

}  // namespace zel44::frame
