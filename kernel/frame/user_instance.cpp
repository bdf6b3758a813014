#include "kernel/frame/user_instance.h"

#include "kernel/frame/frame_services.h"
#include "kernel/frame/notification.h"

namespace zel44::frame {
namespace {

DriverContext* ContextOf(const UserInstance* instance) { return instance->device_info->driver_context; }

void CloseEventHandle(HANDLE* handle) {
  if (*handle != nullptr) {
    ZwClose(*handle);
    *handle = nullptr;
  }
}

void FreeBlock(PVOID block) { ReleaseMemory(&block); }

}  // namespace

UserInstance* AllocateUserInstance(SoundDeviceInfo* device_info, core::DevStruc* device) {
  auto* instance = static_cast<UserInstance*>(AllocateMemory(sizeof(UserInstance)));
  if (instance == nullptr) {
    return nullptr;
  }
  instance->device_info = device_info;
  instance->device = device;
  instance->token = IssueToken(&device_info->driver_context->instance_tokens, instance, device);
  if (instance->token == kNoToken) {
    void* block = instance;
    ReleaseMemory(&block);
    return nullptr;
  }
  return instance;
}

UserInstance* LookUpUserInstance(DriverContext* context, Token32 token, const core::DevStruc* device) {
  return static_cast<UserInstance*>(LookUpToken(&context->instance_tokens, token, device));
}

bool UserInstanceIdle(const UserInstance* instance) {
  return __atomic_load_n(&instance->pending_notifications, __ATOMIC_ACQUIRE) == 0;
}

bool FreeUserInstance(UserInstance* instance) {
  if (!UserInstanceIdle(instance)) {
    return false;
  }
  CloseEventHandle(&instance->kernel_event_handle);
  CloseEventHandle(&instance->ready_event_handle);
  CloseEventHandle(&instance->ack_event_handle);
  DriverContext* context = ContextOf(instance);
  RetireOwnerTokens(&context->block_tokens, instance, FreeBlock);
  ReleaseMemory(&instance->cancel_work);
  RetireToken(&context->instance_tokens, instance->token, instance->device);
  void* block = instance;
  ReleaseMemory(&block);
  return true;
}

core::QueuedBuffer* CreateInstanceBlock(UserInstance* instance, Token32 header_value, Token32* block_token) {
  auto* block = core::AllocateRecord<core::QueuedBuffer>();
  if (block == nullptr) {
    return nullptr;
  }
  *block_token = IssueToken(&ContextOf(instance)->block_tokens, block, instance);
  if (*block_token == kNoToken) {
    FreeBlock(block);
    return nullptr;
  }
  block->header_value = header_value;
  block->notification.instance = instance;
  return block;
}

core::QueuedBuffer* LookUpInstanceBlock(UserInstance* instance, Token32 block_token) {
  return static_cast<core::QueuedBuffer*>(LookUpToken(&ContextOf(instance)->block_tokens, block_token, instance));
}

UserInstance* BlockOwner(DriverContext* context, Token32 block_token) {
  return static_cast<UserInstance*>(const_cast<void*>(TokenOwner(&context->block_tokens, block_token)));
}

bool FreeInstanceBlock(UserInstance* instance, Token32 block_token) {
  core::QueuedBuffer* block = LookUpInstanceBlock(instance, block_token);
  if (block == nullptr || __atomic_load_n(&block->queue, __ATOMIC_ACQUIRE) != nullptr || !NotificationIdle(&block->notification)) {
    return false;
  }
  RetireToken(&ContextOf(instance)->block_tokens, block_token, instance);
  FreeBlock(block);
  return true;
}

}  // namespace zel44::frame
