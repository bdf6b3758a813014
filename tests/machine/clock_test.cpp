// The manual machine clock: time moves only when the test advances it, or by itself up
// to the deadline of a timed wait nothing satisfies once the machine has settled;
// nothing sleeps in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TestMachineOptions manual(bool zel44 = false) {
  TestMachineOptions o;  // the manual clock
  if (zel44) {
    o.zel44 = true;
    o.test_driver = false;
  }
  return o;
}

std::int64_t time_of(Client& c) { return std::stoll(c.ok("time")); }

// Waits (bounded, real time) until `pid` has a timed wait pending in the machine: a
// state, not a duration.
bool has_timed_wait(Control& control, pid_t pid) {
  for (int i = 0; i < 20000; ++i) {
    for (const TimedWait& w : control.timed_waits()) {
      if (w.pid == static_cast<std::uint32_t>(pid)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ManualClock, ATimedWaitNothingSatisfiesEndsExactlyAtItsDeadlineWithoutARealSleep) {
  TestMachine m(manual());
  Client a = m.client();
  Client b = m.client();  // another program, waiting untimed for its next command
  a.ok("event e - 0 0");
  const std::int64_t before = time_of(a);
  EXPECT_EQ(a.ok("wait e 100"), "258");  // WAIT_TIMEOUT
  EXPECT_EQ(time_of(a) - before, 100 * kMs);
  const KernelCounts counts = m.control().kernel_counts();
  EXPECT_EQ(counts.real_sleeps, 0u);
  EXPECT_EQ(counts.real_waits, 0u);
  a.exit();
  b.exit();
}

TEST(ManualClock, AThreadBusyOutsideAnyWaitHoldsTimeStillUntilItHasDone) {
  TestMachine m(manual());
  Client a = m.client();
  Client b = m.client();
  a.ok("event e E 0 0");
  b.ok("event e E 0 0");
  b.ok("busy_then_set worker e");  // works outside any wait until released
  const std::int64_t before = time_of(a);
  a.send("wait e 100");
  ASSERT_TRUE(has_timed_wait(m.control(), a.pid()));
  EXPECT_EQ(m.control().now(), before);  // the worker runs: time stands still
  b.ok("release");
  EXPECT_EQ(a.answer(), "ok 0");  // WAIT_OBJECT_0: set before the deadline
  EXPECT_LT(time_of(a) - before, 100 * kMs);
  a.exit();
  b.exit();
}

TEST(ManualClock, AHeldClockMovesOnlyByTheTestsAdvances) {
  struct Case {
    bool set_after_99;
    const char* answer;
  };
  for (const Case c : {Case{true, "ok 0"}, Case{false, "ok 258"}}) {
    SCOPED_TRACE(c.set_after_99 ? "set after 99 ms" : "never set");
    TestMachine m(manual());
    m.control().hold(true);
    Client a = m.client();
    a.ok("event e E 0 0");
    const std::int64_t before = time_of(a);
    a.send("wait e 100");
    ASSERT_TRUE(has_timed_wait(m.control(), a.pid()));
    m.control().advance(99 * kMs);
    EXPECT_EQ(m.control().now(), before + 99 * kMs);
    ASSERT_TRUE(has_timed_wait(m.control(), a.pid()));  // still waiting
    if (c.set_after_99) {
      ASSERT_TRUE(m.control().signal_event("E"));
    } else {
      m.control().advance(1 * kMs);
    }
    EXPECT_EQ(a.answer(), c.answer);
    EXPECT_EQ(time_of(a), before + (c.set_after_99 ? 99 : 100) * kMs);
    a.exit();
  }
}

TEST(ManualClock, FiftySleepsOfFiveMillisecondsTakeTwoHundredFiftyMillisecondsOfMachineTime) {
  TestMachine m(manual());
  Client a = m.client();
  const std::int64_t before = time_of(a);
  a.ok("sleeps 50 5");
  EXPECT_EQ(time_of(a) - before, 250 * kMs);
  EXPECT_EQ(m.control().kernel_counts().real_sleeps, 0u);
  a.exit();
}

TEST(ManualClock, AnAdvanceReturnsOnceTheCardHasPlayedItsInterruptsAndDpcsHaveRun) {
  TestMachine m(manual(true));
  m.control().hold(true);
  m.control().wait_settled();  // what the boot started has run
  card::SimulatedCard* card = m.control().card(0);
  ASSERT_NE(card, nullptr);
  const card::InterruptCounts before = card->interrupt_counts();
  const std::uint64_t dpcs = m.control().kernel_counts().dpc_runs;
  const std::int64_t card_time = card->now();
  m.control().advance(10 * kMs);
  EXPECT_EQ(card->now(), card_time + 10 * kMs);
  const card::InterruptCounts after = card->interrupt_counts();
  EXPECT_EQ(after.ticks - before.ticks, 2u);                  // a tick every 5 ms
  EXPECT_EQ(after.acknowledged - before.acknowledged, 2u);    // the driver's service routine ran for each
  EXPECT_EQ(m.control().kernel_counts().dpc_runs - dpcs, 2u)  // and its DPC
      << "raised " << before.raised << "->" << after.raised << " delivered " << before.delivered << "->"
      << after.delivered << " ticks " << before.ticks << "->" << after.ticks << " acknowledged " << before.acknowledged
      << "->" << after.acknowledged << " time " << card_time << " dpcs " << dpcs;
}

TEST(ManualClock, AnAdvanceUntilStopsOnceItsConditionHolds) {
  TestMachine m(manual());
  m.control().hold(true);
  Client a = m.client();
  a.ok("event e E 0 0");
  const std::int64_t before = m.control().now();
  a.send("wait e 30");
  ASSERT_TRUE(has_timed_wait(m.control(), a.pid()));
  // Stops at the step that ends the wait: none pending any more.
  EXPECT_FALSE(m.control().advance_until(10 * kMs, [&] { return m.control().timed_waits().empty(); }));
  EXPECT_EQ(m.control().now(), before + 10 * kMs);
  EXPECT_TRUE(m.control().advance_until(1000 * kMs, [&] { return m.control().timed_waits().empty(); }));
  EXPECT_EQ(m.control().now(), before + 30 * kMs);
  EXPECT_EQ(a.answer(), "ok 258");
  a.exit();
}

TEST(ManualClock, AWaitUntilAMachineTimeFallsAsTimePassesAndNeverMovesTimeItself) {
  TestMachine m(manual());
  Client a = m.client();
  Client b = m.client();
  b.ok("event e - 0 0");
  const std::int64_t before = time_of(a);
  a.send("until 10");  // what a periodic timer waits with
  ASSERT_TRUE(has_timed_wait(m.control(), a.pid()));
  const std::vector<TimedWait> waits = m.control().timed_waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(waits[0].passive);
  m.control().wait_settled();
  EXPECT_EQ(m.control().now(), before);  // settled, and nothing moved time
  EXPECT_EQ(b.ok("wait e 30"), "258");   // a wait that moves time, past the 10 ms
  EXPECT_EQ(a.answer(), "ok 258 " + std::to_string(before + 10 * kMs));
  EXPECT_EQ(m.control().now(), before + 30 * kMs);
  a.exit();
  b.exit();
}

TEST(RealClock, TheSameWaitsEndOnTheRealClock) {
  TestMachineOptions o;
  o.machine.clock = ClockMode::Real;  // no assertion on durations
  TestMachine m(o);
  Client a = m.client();
  Client b = m.client();
  a.ok("event e E 0 0");
  b.ok("event e E 0 0");
  EXPECT_EQ(a.ok("wait e 20"), "258");
  a.ok("sleeps 5 2");
  b.ok("busy_then_set worker e");
  b.ok("release");
  EXPECT_EQ(a.ok("wait e inf"), "0");
  a.exit();
  b.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
