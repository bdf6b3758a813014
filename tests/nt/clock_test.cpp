// The machine clock: event order on the virtual clock, the deferred-work hook,
// early stops of timed waits, and the real clock's pacing thread.
#include "platform/nt/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/nt/periodic_device.h"

namespace nt {
namespace {

using nt_test::PeriodicDevice;

TEST(VirtualClock, RunsEventsOfAllDevicesInTimeOrderEachFollowedByDeferredWork) {
  VirtualClock clock;
  std::vector<std::string> log;
  // Both devices and the hook write to the same log, so it shows how they interleave and not just
  // how often each one ran.
  PeriodicDevice a("a", from_ms(3), log);
  PeriodicDevice b("b", from_ms(5), log);
  clock.add_device(a);
  clock.add_device(b);
  clock.set_step_hook([&] { log.push_back("hook@" + std::to_string(clock.now() / from_ms(1))); });

  // The target is inclusive: b's event at exactly 10 ms still runs, and reaching the target adds
  // no second hook call.
  clock.advance_to(from_ms(10));

  const std::vector<std::string> expected = {"a@3",  "hook@3", "b@5",  "hook@5",  "a@6",
                                             "hook@6", "a@9",  "hook@9", "b@10", "hook@10"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(clock.now(), from_ms(10));
}

TEST(VirtualClock, AdvanceEndsAtTargetEvenWithoutEvents) {
  VirtualClock clock;
  int hooks = 0;
  clock.set_step_hook([&] { ++hooks; });
  // With no event on the way the clock goes there in one step, so the hook runs once.
  clock.advance_by(from_ms(500));
  EXPECT_EQ(clock.now(), from_ms(500));
  EXPECT_EQ(hooks, 1);
  clock.advance_to(from_ms(100));  // in the past: deferred work only
  EXPECT_EQ(clock.now(), from_ms(500));
  EXPECT_EQ(hooks, 2);
}

TEST(VirtualClock, AdvanceUntilStopsAtTheFirstStepThatSatisfiesTheCondition) {
  VirtualClock clock;
  std::vector<std::string> log;
  PeriodicDevice a("a", from_ms(5), log);
  clock.add_device(a);
  // Events at 5, 10 and 15 ms fill the log to three entries, so the clock stops at 15, far short
  // of the limit.
  EXPECT_TRUE(clock.advance_until(from_ms(500), [&] { return log.size() == 3; }));
  EXPECT_EQ(clock.now(), from_ms(15));
  // A condition that never holds uses up the whole limit, and the false result reports that.
  EXPECT_FALSE(clock.advance_until(from_ms(20), [] { return false; }));
  EXPECT_EQ(clock.now(), from_ms(20));
  EXPECT_TRUE(clock.advance_until(from_ms(900), [] { return true; }));  // already done: no step
  EXPECT_EQ(clock.now(), from_ms(20));
}

TEST(VirtualClock, DeferredWorkThatAdvancesItselfNeverMovesTimeBack) {
  VirtualClock clock;
  std::vector<std::string> log;
  PeriodicDevice a("a", from_ms(5), log);
  clock.add_device(a);
  bool nested = false;
  clock.set_step_hook([&] {
    if (!nested && clock.now() == from_ms(5)) {
      // The flag allows a single nested advance.
      nested = true;
      clock.advance_to(from_ms(30));  // a work item's timed wait running out
    }
  });
  // When the hook returns, the time is already 30 and the outer target of 12 lies in the past, so
  // the outer advance must leave the time alone.
  clock.advance_to(from_ms(12));
  EXPECT_EQ(clock.now(), from_ms(30));
  EXPECT_EQ(log.back(), "a@30");
}

// Real clock: the pacing thread brings a device up to its event on its own.
class SignallingDevice final : public TimedDevice {
 public:
  explicit SignallingDevice(Nanoseconds at) : at_(at) {}
  Nanoseconds next_event_after(Nanoseconds now) override {
    // The pacing thread and the test thread both use the device, so the mutex guards at_ and
    // reached_ in every method.
    std::lock_guard lock(mutex_);
    // Strictly before at_ the event is still ahead; from at_ on there is none, so it is not
    // reported again.
    return now < at_ ? at_ : kNever;
  }
  void advance_to(Nanoseconds t) override {
    std::lock_guard lock(mutex_);
    if (t >= at_) {
      reached_ = t;
      cv_.notify_all();
    }
  }
  Nanoseconds wait_reached() {
    std::unique_lock lock(mutex_);
    // Zero means "not reached yet". The predicate also catches a signal sent before the wait
    // began, and a timeout returns 0.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_ != 0; });  // fail-safe only
    return reached_;
  }
  // This changes only the device; the caller must then tell the clock through schedule_changed.
  void move_to(Nanoseconds at) {
    std::lock_guard lock(mutex_);
    at_ = at;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  Nanoseconds at_;
  Nanoseconds reached_ = 0;
};

TEST(RealClock, PacingThreadAdvancesDeviceOnceItsEventIsDue) {
  RealClock clock;
  SignallingDevice device(clock.now() + from_ms(2));
  clock.add_device(device);
  const Nanoseconds reached = device.wait_reached();
  // The device is destroyed before the clock, so it has to be removed first.
  clock.remove_device(device);
  EXPECT_GE(reached, from_ms(2));
  EXPECT_LE(reached, clock.now());
}

TEST(RealClock, ScheduleChangeWakesThePacingThreadForAnEarlierEvent) {
  RealClock clock;
  // One below kNever is still an event, only an extremely distant one.
  SignallingDevice device(kNever - 1);  // nothing due for ages
  clock.add_device(device);
  device.move_to(clock.now() + from_ms(1));
  // Without this call the pacing thread would go on waiting for the old, distant event.
  clock.schedule_changed();
  EXPECT_NE(device.wait_reached(), 0);
  clock.remove_device(device);
}

}  // namespace
}  // namespace nt
