#include "platform/nt/manual_clock.h"

#include <algorithm>

namespace nt {

ManualClock::ManualClock() : mover_([this] { mover(); }) {}

ManualClock::~ManualClock() { stop(); }

void ManualClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (mover_.joinable() && mover_.get_id() != std::this_thread::get_id()) mover_.join();
}

void ManualClock::add_device(TimedDevice& device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(&device);
}

void ManualClock::remove_device(TimedDevice& device) {
  // Devices are called by the thread that moves time, under advance_mutex_: waiting
  // for it means no call of this device runs once this returns.
  std::lock_guard advancing(advance_mutex_);
  std::lock_guard lock(mutex_);
  devices_.erase(std::remove(devices_.begin(), devices_.end(), &device), devices_.end());
}

void ManualClock::schedule_changed() { changed_.notify_all(); }

void ManualClock::sleep_for(Nanoseconds d) {
  if (d <= 0) return;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  const TimerId id = add_timer(now() + d, true, [&] {
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  cancel_timer(id);
}

void ManualClock::add_busy(int n) {
  shares_taken_.fetch_add(1, std::memory_order_acq_rel);
  busy_.fetch_add(n, std::memory_order_acq_rel);
}

void ManualClock::remove_busy(int n) {
  if (busy_.fetch_sub(n, std::memory_order_acq_rel) - n <= 0) {
    // Under the lock, so that a waiter that just found it busy cannot miss this.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

void ManualClock::set_quiet_check(std::function<bool()> quiet) {
  std::lock_guard lock(mutex_);
  quiet_ = std::move(quiet);
}

// No share held, nothing due, and no share taken meanwhile: a thread that took its
// share after the first look (an interrupt thread about to deliver) may have lowered the
// line the quiet check looks at, and still be running.
bool ManualClock::settled() {
  const std::uint64_t taken = shares_taken_.load(std::memory_order_acquire);
  if (busy() > 0) return false;
  std::function<bool()> quiet;
  {
    std::lock_guard lock(mutex_);
    quiet = quiet_;
  }
  if (quiet && !quiet()) return false;
  return busy() <= 0 && shares_taken_.load(std::memory_order_acquire) == taken;
}

bool ManualClock::wait_settled(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (settled()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= end) return false;
    // Woken when the last share goes; the short period also catches an interrupt line
    // that changed without any share (its thread takes one as it delivers).
    changed_.wait_for(lock, std::chrono::microseconds(500), [&] { return busy() <= 0; });
  }
}

ManualClock::TimerId ManualClock::add_timer(Nanoseconds deadline, bool drives, std::function<void()> fire,
                                            const void* owner) {
  TimerId id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_timer_++;
    timers_[id] = Timer{deadline, drives, std::move(fire), owner};
  }
  changed_.notify_all();
  return id;
}

void ManualClock::cancel_timer(TimerId id) {
  std::unique_lock lock(mutex_);
  timers_.erase(id);
  fired_.wait(lock, [&] { return firing_ != id; });
}

std::vector<ManualClock::TimerInfo> ManualClock::timers() {
  std::lock_guard lock(mutex_);
  std::vector<TimerInfo> out;
  for (const auto& [id, t] : timers_) out.push_back(TimerInfo{t.deadline, t.drives, t.owner});
  return out;
}

void ManualClock::hold(bool held) {
  {
    // A step the clock is taking by itself ends first: once held, time stands.
    std::lock_guard advancing(advance_mutex_);
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

bool ManualClock::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

Nanoseconds ManualClock::earliest_driving() {
  Nanoseconds earliest = kNever;
  for (const auto& [id, t] : timers_) {
    if (t.drives) earliest = std::min(earliest, t.deadline);
  }
  return earliest;
}

Nanoseconds ManualClock::next_step(Nanoseconds limit) {
  const Nanoseconds current = now();
  std::vector<TimedDevice*> devices;
  Nanoseconds next = limit;
  {
    std::lock_guard lock(mutex_);
    devices = devices_;
    for (const auto& [id, t] : timers_) {
      if (t.deadline > current) next = std::min(next, t.deadline);
    }
  }
  for (TimedDevice* d : devices) next = std::min(next, d->next_event_after(current));
  return std::max(next, current + 1);
}

void ManualClock::step_to(Nanoseconds t) {
  if (t > now()) now_.store(t, std::memory_order_release);
  std::vector<TimedDevice*> devices;
  {
    std::lock_guard lock(mutex_);
    devices = devices_;
  }
  for (TimedDevice* d : devices) d->advance_to(t);
  steps_.fetch_add(1, std::memory_order_relaxed);
  // The deadlines reached, in time order; each wakes its waiter, which then holds a
  // share until it waits again.
  for (;;) {
    std::function<void()> fire;
    {
      std::lock_guard lock(mutex_);
      TimerId due = 0;
      Nanoseconds earliest = kNever;
      for (const auto& [id, timer] : timers_) {
        if (timer.deadline <= t && timer.deadline < earliest) {
          earliest = timer.deadline;
          due = id;
        }
      }
      if (due == 0) break;
      fire = std::move(timers_[due].fire);
      timers_.erase(due);
      firing_ = due;
    }
    fire();
    {
      std::lock_guard lock(mutex_);
      firing_ = 0;
    }
    fired_.notify_all();
  }
}

bool ManualClock::advance_to(Nanoseconds t, std::chrono::milliseconds settle_limit) {
  return advance_until(
             t, [] { return false; }, settle_limit) ||
         now() >= t;
}

bool ManualClock::advance_until(Nanoseconds t, const std::function<bool()>& done,
                                std::chrono::milliseconds settle_limit) {
  std::lock_guard advancing(advance_mutex_);
  if (!wait_settled(settle_limit)) return false;
  if (done()) return true;
  while (now() < t) {
    step_to(next_step(t));
    if (!wait_settled(settle_limit)) return false;
    if (done()) return true;
  }
  return done();
}

// Moves time by itself: while not held, whenever the machine has settled and a wait that
// may move time is pending, one step towards the earliest such deadline.
void ManualClock::mover() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(1),
                        [&] { return stop_ || (!held_ && busy() <= 0 && earliest_driving() != kNever); });
      if (stop_) return;
      if (held_ || busy() > 0 || earliest_driving() == kNever) continue;
    }
    std::unique_lock advancing(advance_mutex_, std::try_to_lock);
    if (!advancing.owns_lock()) continue;  // the host advances now
    if (!settled()) continue;
    Nanoseconds target = kNever;
    {
      std::lock_guard lock(mutex_);
      if (held_ || stop_) continue;
      target = earliest_driving();
    }
    if (target == kNever) continue;
    if (target <= now()) {
      step_to(now());
    } else {
      step_to(next_step(target));
    }
  }
}

}  // namespace nt
