#pragma once
// The machine's one clock. It drives the system time, the delays and wait
// time-outs of the kernel, and every device on the bus that acts in time.
//
// Two kinds:
// - RealClock: machine time is real (monotonic) time since the clock was made.
//   A pacing thread of the clock advances the devices as their events fall due;
//   interrupts, DPCs and work items run on the kernel's own threads. A thread
//   whose sleep ends brings the devices up to that time itself, so what they
//   did meanwhile has happened when it goes on, however late the pacing
//   thread is scheduled on a busy machine.
// - VirtualClock: machine time stands still until someone advances it: the test,
//   or a kernel delay or timed wait in the calling thread. An advance runs, in
//   the advancing thread and in time order, each device event followed by the
//   machine's deferred work (interrupt service routines on asserted lines, then
//   the queued DPCs, then the runnable critical work items), so a whole card
//   bring-up costs no wall time and every step is deterministic.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace nt {

// Machine time: nanoseconds since the machine started.
using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds kNever = std::numeric_limits<Nanoseconds>::max();

constexpr Nanoseconds from_us(std::int64_t us) { return us * 1'000; }
constexpr Nanoseconds from_ms(std::int64_t ms) { return ms * 1'000'000; }

// A device that changes state on its own as time passes (a sample engine that
// consumes frames, an interrupt timer).
//
// Threads: on the real clock both calls come from the clock's pacing thread,
// or from a thread whose sleep ends, one thread at a time, while register
// accesses come from driver threads at any level; the device protects its own
// state. On the virtual clock both calls come from the thread
// that advances time, which may itself be a driver thread between requests.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;

  // The earliest machine time strictly after `now` at which the device has an
  // event of its own, or kNever. Asked again at every step and after
  // Clock::schedule_changed(), so the answer may change when the driver
  // programs the device.
  virtual Nanoseconds next_event_after(Nanoseconds now) = 0;

  // Runs the device's own events up to and including `t`, in time order. `t`
  // never decreases from one call to the next. The clock calls it at every event
  // time the device announced and at the end of every advance; a call with no
  // event due only brings the device's state up to `t`.
  virtual void advance_to(Nanoseconds t) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Nanoseconds now() const = 0;
  virtual bool is_virtual() const = 0;

  // A device stays registered until it is removed; remove it before it is
  // destroyed. When remove_device returns, the clock is no longer inside any
  // call of that device (unless the device removes itself from its own call).
  virtual void add_device(TimedDevice& device) = 0;
  virtual void remove_device(TimedDevice& device) = 0;

  // A device's next event may have moved earlier (the driver started a counter
  // or enabled a timer). The real clock wakes its pacing thread to ask again;
  // the virtual clock asks at every step anyway. Safe to call from inside the
  // device's own calls and from any thread.
  virtual void schedule_changed() = 0;

  // Lets `d` of machine time pass for the calling thread: a real sleep on the
  // real clock, after which the thread brings the devices up to the time it
  // woke at, or an advance in the calling thread on the virtual one.
  virtual void sleep_for(Nanoseconds d) = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  Nanoseconds now() const override;
  bool is_virtual() const override { return false; }
  void add_device(TimedDevice& device) override;
  void remove_device(TimedDevice& device) override;
  void schedule_changed() override;
  void sleep_for(Nanoseconds d) override;

 private:
  void pace();

  const std::int64_t start_;  // steady-clock reading at machine time 0
  // Held around each round of device calls (taken before mutex_): one thread
  // at a time calls into the devices, and the times it hands them never go
  // back. Recursive, so that a device may remove itself from its own call.
  std::recursive_mutex calls_;
  std::mutex mutex_;          // guards devices_, stop_, changed_
  std::condition_variable wake_;
  std::vector<TimedDevice*> devices_;
  bool stop_ = false;
  bool changed_ = false;
  std::thread pacer_;  // started with the first device
};

class VirtualClock final : public Clock {
 public:
  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Nanoseconds now() const override { return now_.load(std::memory_order_acquire); }
  bool is_virtual() const override { return true; }
  void add_device(TimedDevice& device) override;
  void remove_device(TimedDevice& device) override;
  void schedule_changed() override {}
  void sleep_for(Nanoseconds d) override { advance_to(now() + d); }

  // Runs every device event up to and including `t` in time order, each event
  // time followed by the machine's deferred work; then brings every device to
  // `t` and runs the deferred work once more. Afterwards now() == t, or later
  // when deferred work advanced time itself (a work item's timed wait). A `t`
  // in the past runs only the deferred work.
  void advance_to(Nanoseconds t);
  void advance_by(Nanoseconds d) { advance_to(now() + d); }

  // The same, stopping after the first step at which `done()` holds (it is also
  // asked before the first step). Returns done(). The kernel's timed waits use it.
  bool advance_until(Nanoseconds t, const std::function<bool()>& done);

  // The machine's deferred work, run after every step. The kernel installs it.
  void set_step_hook(std::function<void()> hook);

  // Event times stepped through so far (the ends of advances included).
  std::uint64_t steps() const { return steps_.load(std::memory_order_relaxed); }

 private:
  Nanoseconds earliest_event_after(Nanoseconds now);
  void step_to(Nanoseconds t);

  std::atomic<Nanoseconds> now_{0};
  std::atomic<std::uint64_t> steps_{0};
  // One thread advances at a time; the same thread may advance again from
  // deferred work it runs (a work item that waits with a time-out).
  std::recursive_mutex advance_mutex_;
  std::mutex devices_mutex_;  // guards devices_ and hook_
  std::vector<TimedDevice*> devices_;
  std::function<void()> hook_;
};

}  // namespace nt
