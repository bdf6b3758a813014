#pragma once
// The manual machine clock, for a machine whose programs run in processes of their own
// (tests): machine time moves only
//   - when the host advances it: event by event (the devices' events and the deadlines
//     of waits), each step followed by settling, so a card plays and its interrupts and
//     DPCs run in time order;
//   - or by itself, when a timed wait that nothing satisfies is due and the machine has
//     settled: then it moves event by event, settling after each, up to the earliest
//     deadline of a wait that may move time.
// Settled: no busy share (settling.h) is held, and no interrupt is ready to be
// delivered. The kernel's threads (DPCs, work items, the interrupt thread, closes) hold
// shares while they run, and so do the machine's threads that stand for a program's
// running threads; a participant's share is given up while it waits in the kernel and
// given back by whoever wakes it. Held, the clock moves only by the host's advances.
//
// Unlike the virtual clock, nothing runs nested in the advancing thread: the kernel's
// threads run as on the real clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/nt/clock.h"

namespace nt {

class ManualClock final : public Clock {
 public:
  using TimerId = std::uint64_t;
  struct TimerInfo {
    Nanoseconds deadline;
    bool drives;
    const void* owner;  // what the waiter named it by (a program thread's abort mark), or null
  };

  ManualClock();
  ~ManualClock() override;  // stop()
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  Nanoseconds now() const override { return now_.load(std::memory_order_acquire); }
  bool is_virtual() const override { return false; }
  void add_device(TimedDevice& device) override;
  void remove_device(TimedDevice& device) override;
  void schedule_changed() override;
  // Only for a thread that is no participant: it lets `d` pass as a driving deadline.
  void sleep_for(Nanoseconds d) override;

  // Busy shares.
  void add_busy(int n = 1);
  void remove_busy(int n = 1);
  std::int64_t busy() const { return busy_.load(std::memory_order_acquire); }
  // What else keeps the machine from being settled (an interrupt ready to be delivered).
  void set_quiet_check(std::function<bool()> quiet);
  bool settled();
  // Waits until settled; false when it is not within `limit` (real time).
  bool wait_settled(std::chrono::milliseconds limit);

  // Deadlines of waits. `fire` runs in the thread that moves time, with no lock of the
  // clock held, at the step that reaches the deadline. A deadline that `drives` may move
  // time by itself; one that does not falls only as time passes.
  TimerId add_timer(Nanoseconds deadline, bool drives, std::function<void()> fire, const void* owner = nullptr);
  // When it returns, `fire` is not running and will not run.
  void cancel_timer(TimerId id);
  std::vector<TimerInfo> timers();

  // Held, time moves only by the host's advances; hold(true) returns once a step the
  // clock was taking by itself has ended.
  void hold(bool held);
  bool held() const;
  // The host's advance: to `t`, event by event, settling after each (false when settling
  // failed within the limit, which names what kept it busy).
  bool advance_to(Nanoseconds t, std::chrono::milliseconds settle_limit);
  // The same, stopping once `done` holds after a step (it is asked before the first
  // step too). Returns done().
  bool advance_until(Nanoseconds t, const std::function<bool()>& done, std::chrono::milliseconds settle_limit);
  std::uint64_t steps() const { return steps_.load(std::memory_order_relaxed); }

  // Ends the thread that moves time by itself (before the devices and the kernel go).
  void stop();

 private:
  struct Timer {
    Nanoseconds deadline;
    bool drives;
    std::function<void()> fire;
    const void* owner;
  };
  void mover();
  // One step to `t`: devices brought up to it, due deadlines fired.
  void step_to(Nanoseconds t);
  // The next step after now: the earliest device event or deadline, at most `limit`.
  Nanoseconds next_step(Nanoseconds limit);
  Nanoseconds earliest_driving();  // mutex_ held

  std::atomic<Nanoseconds> now_{0};
  std::atomic<std::int64_t> busy_{0};
  std::atomic<std::uint64_t> shares_taken_{0};  // every add_busy, for settled()
  std::atomic<std::uint64_t> steps_{0};
  std::recursive_mutex advance_mutex_;  // one mover of time at a time
  mutable std::mutex mutex_;            // guards everything below
  std::condition_variable changed_;     // busy reached 0, a timer came or went, hold or stop changed
  std::condition_variable fired_;       // a timer's fire ended
  std::vector<TimedDevice*> devices_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  TimerId firing_ = 0;  // the timer whose fire runs now
  bool held_ = false;
  bool stop_ = false;
  std::function<bool()> quiet_;
  std::thread mover_;
};

}  // namespace nt
