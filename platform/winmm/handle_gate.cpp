/*
 * Lets calls through a handle overlap while a close runs alone. Calls register their thread in
 * inside_ between enter and leave; begin_close and end_close bracket the close. All waits share
 * one condition variable, so every change that can release a waiter notifies all.
 */
#include "platform/winmm/handle_gate.h"

#include <algorithm>

#include "platform/winmm/thread_blocking.h"

namespace winmm {

bool HandleGate::enter() {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // The closing thread itself may still call through the handle (its close callback).
  wait_idle(changed_, lock, [&] { return !closing_ || closer_ == me; });
  if (closed_) return false;
  inside_.push_back(me);
  return true;
}

void HandleGate::leave() {
  const auto me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  // Removes one entry only, since a thread nested in its own callback has several.
  inside_.erase(std::find(inside_.begin(), inside_.end(), me));
  changed_.notify_all();
}

bool HandleGate::others_inside(std::thread::id me) const {
  return std::any_of(inside_.begin(), inside_.end(), [&](std::thread::id t) { return t != me; });
}

HandleGate::CloseStart HandleGate::begin_close() {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // Checked before waiting, as the thread would otherwise wait for itself.
  if (closing_ && closer_ == me) return CloseStart::kBusy;
  wait_idle(changed_, lock, [&] { return !closing_; });
  if (closed_) return CloseStart::kClosed;
  // Set before the wait below so that new calls by other threads are held back and inside_ can
  // drain.
  closing_ = true;
  closer_ = me;
  close_waiting_ = others_inside(me);
  wait_idle(changed_, lock, [&] { return !others_inside(me); });
  close_waiting_ = false;
  return CloseStart::kStarted;
}

void HandleGate::end_close(bool closed) {
  std::lock_guard lock(mutex_);
  closed_ = closed;
  closing_ = false;
  closer_ = {};
  changed_.notify_all();
}

bool HandleGate::close_waiting() {
  std::lock_guard lock(mutex_);
  return close_waiting_;
}

int HandleGate::calls_inside() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(inside_.size());
}

}  // namespace winmm
