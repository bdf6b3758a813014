// The manual clock: it moves event by event, settling after each; by itself only up to
// the deadline of a wait that may move time, once nothing is busy and it is not held.
#include "platform/nt/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/kernel.h"
#include "platform/nt/kernel_api.h"
#include "platform/nt/settling.h"

namespace nt {
namespace {

// Checks when the manual clock moves and in which order it runs what falls due. Periodic devices
// and timer callbacks write name@milliseconds lines into a locked log, so one comparison covers
// both order and time. Three tests drive a bare ManualClock with holds, busy shares and advances
// under a real-time limit; the last runs a whole kernel on it, with the test thread as a
// participant.
class Log {
 public:
  void add(std::string s) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(s));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class PeriodicDevice final : public TimedDevice {
 public:
  PeriodicDevice(std::string name, Nanoseconds period, Log& log) : name_(std::move(name)), period_(period), log_(log) {}
  // Strictly after now, even on a multiple of the period: with period 3 ms, now = 3 ms gives (1 +
  // 1) * 3 = 6 ms.
  Nanoseconds next_event_after(Nanoseconds now) override { return (now / period_ + 1) * period_; }
  // Goes period by period, so a jump over several events still logs each with its own time, and a
  // repeated call with the same t logs nothing.
  void advance_to(Nanoseconds t) override {
    while (done_ + period_ <= t) {
      done_ += period_;
      log_.add(name_ + "@" + std::to_string(done_ / from_ms(1)));
    }
  }

 private:
  std::string name_;
  Nanoseconds period_;
  Nanoseconds done_ = 0;
  Log& log_;
};

constexpr std::chrono::milliseconds kLimit{10'000};

TEST(ManualClockModel, AnAdvanceRunsDevicesAndDeadlinesInTimeOrder) {
  ManualClock clock;
  clock.hold(true);
  Log log;
  PeriodicDevice a("a", from_ms(3), log);
  PeriodicDevice b("b", from_ms(5), log);
  clock.add_device(a);
  clock.add_device(b);
  clock.add_timer(from_ms(4), false, [&] { log.add("deadline@" + std::to_string(clock.now() / from_ms(1))); });
  ASSERT_TRUE(clock.advance_to(from_ms(10), kLimit));
  const std::vector<std::string> expected = {"a@3", "deadline@4", "b@5", "a@6", "a@9", "b@10"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(clock.now(), from_ms(10));
  // The devices are declared after the clock and so destroyed before it; they are taken off first.
  clock.remove_device(a);
  clock.remove_device(b);
}

TEST(ManualClockModel, ABusyShareHoldsEveryAdvanceUntilItGoes) {
  ManualClock clock;
  clock.add_busy();
  // The 20 ms are real time: the advance gives up after them and leaves the clock at 0.
  EXPECT_FALSE(clock.advance_to(from_ms(1), std::chrono::milliseconds(20)));
  EXPECT_EQ(clock.now(), 0);
  clock.remove_busy();
  EXPECT_TRUE(clock.advance_to(from_ms(1), kLimit));
  EXPECT_EQ(clock.now(), from_ms(1));
}

TEST(ManualClockModel, TimeMovesByItselfOnlyToADrivingDeadlineAndNotWhileHeld) {
  ManualClock clock;
  clock.hold(true);
  Log log;
  std::atomic<int> fired{0};
  auto note = [&](const char* what) {
    return [&, what] {
      log.add(std::string(what) + "@" + std::to_string(clock.now() / from_ms(1)));
      fired.fetch_add(1);
    };
  };
  clock.add_timer(from_ms(10), false, note("passive"));  // falls only as time passes
  clock.add_timer(from_ms(20), true, note("driving"));
  clock.add_timer(from_ms(30), false, note("later"));
  ASSERT_TRUE(clock.advance_to(from_ms(5), kLimit));  // held: only the test's advance
  EXPECT_EQ(fired.load(), 0);
  clock.hold(false);
  while (fired.load() < 2) std::this_thread::yield();  // a state, bounded by the test's timeout
  // The count rises inside the callback, so the clock may still be settling when the loop above
  // ends.
  ASSERT_TRUE(clock.wait_settled(kLimit));
  const std::vector<std::string> expected = {"passive@10", "driving@20"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(clock.now(), from_ms(20));  // not on to the passive deadline at 30
  clock.stop();
}

TEST(ManualClockModel, AKernelWaitOfAParticipantTimesOutExactlyAtItsDeadlineWithoutRealWaiting) {
  KernelOptions options;
  options.clock = KernelOptions::ClockKind::Manual;
  Kernel kernel(options);
  ASSERT_NE(kernel.manual_clock(), nullptr);
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  take_part_in_settling(true);
  const std::uint64_t share = add_busy_share();  // this thread runs
  LARGE_INTEGER timeout;
  // In units of 100 ns: 1,000,000 units are 100 ms.
  timeout.QuadPart = -100 * 10'000;  // 100 ms, relative
  const Nanoseconds before = kernel.clock().now();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(kernel.clock().now() - before, from_ms(100));
  LARGE_INTEGER delay;
  delay.QuadPart = -5 * 10'000;
  for (int i = 0; i < 10; ++i) KeDelayExecutionThread(KernelMode, FALSE, &delay);
  // The timed-out wait took 100 ms and the ten delays 5 ms each: 100 + 10 * 5 = 150.
  EXPECT_EQ(kernel.clock().now() - before, from_ms(150));
  EXPECT_EQ(kernel.manual_clock()->busy(), 1);  // this thread's share, given back after each wait
  remove_busy_share(share);
  take_part_in_settling(false);
  EXPECT_EQ(kernel.stats().real_waits.load(), 0u);
  EXPECT_EQ(kernel.stats().real_sleeps.load(), 0u);
}

}  // namespace
}  // namespace nt
