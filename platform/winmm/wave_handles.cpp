#include "platform/winmm/wave_handles.h"

namespace winmm {

WaveHandles& WaveHandles::instance() {
  static WaveHandles* handles = new WaveHandles();
  return *handles;
}

void WaveHandles::add(const std::shared_ptr<WaveHandle>& handle) {
  std::lock_guard lock(mutex_);
  handles_.emplace(handle->value, handle);
}

void WaveHandles::remove(DWORD_PTR value) {
  std::lock_guard lock(mutex_);
  handles_.erase(value);
}

std::shared_ptr<WaveHandle> WaveHandles::find(DWORD_PTR value, WaveDirection direction) {
  if (DriverModules::instance().ended()) return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(value);
  if (it == handles_.end() || it->second->direction != direction) return nullptr;
  return it->second;
}

namespace {

std::shared_ptr<WaveHandle> find_any(DWORD_PTR value) {
  auto handle = WaveHandles::instance().find(value, WaveDirection::kOutput);
  return handle != nullptr ? handle : WaveHandles::instance().find(value, WaveDirection::kInput);
}

}  // namespace

bool WaveHandleCloseWaiting(DWORD_PTR value) {
  const auto handle = find_any(value);
  return handle != nullptr && handle->gate.close_waiting();
}

int WaveHandleCallsInside(DWORD_PTR value) {
  const auto handle = find_any(value);
  return handle != nullptr ? handle->gate.calls_inside() : 0;
}

}  // namespace winmm
