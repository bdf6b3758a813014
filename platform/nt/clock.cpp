#include "platform/nt/clock.h"

#include <algorithm>
#include <chrono>

namespace nt {
namespace {

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void erase_device(std::vector<TimedDevice*>& devices, TimedDevice& device) {
  devices.erase(std::remove(devices.begin(), devices.end(), &device), devices.end());
}

// Calls `f` on each registered device with the lock released (the caller
// holds the clock's lock of device calls, for which remove_device waits).
template <typename F>
void call_each(std::unique_lock<std::mutex>& lock, const std::vector<TimedDevice*>& registered, F&& f) {
  const std::vector<TimedDevice*> devices = registered;
  for (TimedDevice* device : devices) {
    if (std::find(registered.begin(), registered.end(), device) == registered.end()) continue;
    lock.unlock();
    f(*device);
    lock.lock();
  }
}

}  // namespace

// ---------------------------------------------------------------- real clock

RealClock::RealClock() : start_(steady_ns()) {}

RealClock::~RealClock() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
}

Nanoseconds RealClock::now() const { return steady_ns() - start_; }

void RealClock::add_device(TimedDevice& device) {
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(&device);
    changed_ = true;
    if (!pacer_.joinable()) pacer_ = std::thread([this] { pace(); });
  }
  wake_.notify_all();
}

void RealClock::remove_device(TimedDevice& device) {
  {
    std::lock_guard lock(mutex_);
    erase_device(devices_, device);
  }
  // Waits for a round of calls under way in another thread (a device that
  // removes itself from its own call holds the lock already).
  std::lock_guard calls(calls_);
}

void RealClock::schedule_changed() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
  }
  wake_.notify_all();
}

void RealClock::sleep_for(Nanoseconds d) {
  if (d <= 0) return;
  std::this_thread::sleep_for(std::chrono::nanoseconds(d));
  // The devices' events up to now happen before the sleeper goes on, as the
  // pacing thread would have run them had it been scheduled in time.
  std::lock_guard calls(calls_);
  std::unique_lock lock(mutex_);
  const Nanoseconds t = now();
  call_each(lock, devices_, [&](TimedDevice& device) { device.advance_to(t); });
}

// The pacing thread: brings every device up to now, then sleeps until the
// earliest event they announce (or until one says its schedule changed).
// Catching up first means an event that fell due while the thread was busy
// (or not yet running) is never missed. The devices are called without
// mutex_ held, so they may call schedule_changed.
void RealClock::pace() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    changed_ = false;
    Nanoseconds next = kNever;
    lock.unlock();
    {
      std::lock_guard calls(calls_);
      lock.lock();
      const Nanoseconds t = now();
      call_each(lock, devices_, [&](TimedDevice& d) { d.advance_to(t); });
      call_each(lock, devices_, [&](TimedDevice& d) { next = std::min(next, d.next_event_after(t)); });
    }
    if (stop_ || changed_) continue;
    if (next == kNever) {
      wake_.wait(lock, [&] { return stop_ || changed_; });
    } else {
      const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start_ + next));
      wake_.wait_until(lock, deadline, [&] { return stop_ || changed_; });
    }
  }
}

// ------------------------------------------------------------- virtual clock

void VirtualClock::add_device(TimedDevice& device) {
  std::lock_guard lock(devices_mutex_);
  devices_.push_back(&device);
}

void VirtualClock::remove_device(TimedDevice& device) {
  std::lock_guard lock(devices_mutex_);
  erase_device(devices_, device);
}

void VirtualClock::set_step_hook(std::function<void()> hook) {
  std::lock_guard lock(devices_mutex_);
  hook_ = std::move(hook);
}

Nanoseconds VirtualClock::earliest_event_after(Nanoseconds now) {
  std::vector<TimedDevice*> devices;
  {
    std::lock_guard lock(devices_mutex_);
    devices = devices_;
  }
  Nanoseconds next = kNever;
  for (TimedDevice* device : devices) next = std::min(next, device->next_event_after(now));
  return next;
}

// One step: time moves to t (never back), every device catches up to it, then
// the machine's deferred work runs. A device removed by deferred work of an
// earlier device in the same step is not called.
void VirtualClock::step_to(Nanoseconds t) {
  Nanoseconds current = now_.load(std::memory_order_acquire);
  if (t > current) now_.store(t, std::memory_order_release);
  const Nanoseconds at = std::max(t, current);
  std::vector<TimedDevice*> devices;
  std::function<void()> hook;
  {
    std::lock_guard lock(devices_mutex_);
    devices = devices_;
    hook = hook_;
  }
  for (TimedDevice* device : devices) {
    {
      std::lock_guard lock(devices_mutex_);
      if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) continue;
    }
    device->advance_to(at);
  }
  steps_.fetch_add(1, std::memory_order_relaxed);
  if (hook) hook();
}

void VirtualClock::advance_to(Nanoseconds t) {
  advance_until(t, [] { return false; });
}

bool VirtualClock::advance_until(Nanoseconds t, const std::function<bool()>& done) {
  std::lock_guard advancing(advance_mutex_);
  if (done()) return true;
  for (;;) {
    const Nanoseconds current = now();
    if (current >= t) break;
    // A device must announce a time strictly after now; one that does not still
    // moves time forward rather than holding the machine in one instant.
    const Nanoseconds next = std::max(earliest_event_after(current), current + 1);
    if (next >= t) break;
    step_to(next);
    if (done()) return true;
  }
  step_to(t);
  return done();
}

}  // namespace nt
