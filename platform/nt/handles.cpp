/*
 * Maps handle values to shared kernel objects, each stored with the address of the code that
 * opened it and the access it grants. Lookups and changes run under the table's mutex and hand out
 * shared pointers, so an object that was looked up stays alive even if its handle is removed
 * meanwhile. ZwClose drops a handle from the kernel's own table.
 */
#include "platform/nt/handles.h"

#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"
#include "platform/nt/zw.h"

namespace nt {

HANDLE HandleTable::insert(std::shared_ptr<KernelObject> object, const void* opener, ACCESS_MASK access) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t value = next_;
  next_ += 4;
  slots_[value] = Slot{std::move(object), opener, access};
  return reinterpret_cast<HANDLE>(value);
}

// On an unknown handle `access` keeps the caller's value, so test the pointer first.
std::shared_ptr<KernelObject> HandleTable::get(HANDLE handle, ACCESS_MASK& access) const {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == slots_.end()) return nullptr;
  access = it->second.access;
  return it->second.object;
}

std::shared_ptr<KernelObject> HandleTable::get(HANDLE handle) const {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == slots_.end() ? nullptr : it->second.object;
}

std::shared_ptr<KernelObject> HandleTable::remove(HANDLE handle) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == slots_.end()) return nullptr;
  // Moved out before the erase, so the slot destroyed under mutex_ is empty and the object's
  // destructor cannot run inside the lock.
  std::shared_ptr<KernelObject> object = std::move(it->second.object);
  slots_.erase(it);
  return object;
}

std::size_t HandleTable::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::vector<HANDLE> HandleTable::handles() const {
  std::lock_guard lock(mutex_);
  std::vector<HANDLE> out;
  for (const auto& [value, slot] : slots_) out.push_back(reinterpret_cast<HANDLE>(value));
  return out;
}

std::vector<HandleTable::Entry> HandleTable::opened_in(const void* begin, const void* end) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  for (const auto& [value, slot] : slots_) {
    if (model::address_in(slot.opener, begin, end)) {
      out.push_back(Entry{reinterpret_cast<HANDLE>(value), slot.object->type_name(), slot.opener});
    }
  }
  return out;
}

}  // namespace nt

extern "C" {

NTSTATUS ZwClose(HANDLE Handle) {
  nt::model::require_passive("ZwClose");
  std::shared_ptr<nt::KernelObject> object = nt::model::kernel().handles->remove(Handle);
  // Closing the same value twice finds no slot the second time and gives STATUS_INVALID_HANDLE.
  return object ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

}  // extern "C"
