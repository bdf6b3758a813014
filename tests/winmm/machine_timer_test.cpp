// The multimedia timers in a process connected to a machine on its manual clock: they
// fire as machine time passes and never move it themselves.
#include <mmsystem.h>
#include <windows.h>

#include <atomic>
#include <chrono>

#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::atomic<int> g_ticks{0};
std::atomic<ULONGLONG> g_last_tick_time{0};

void CALLBACK tick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  g_last_tick_time = Zel44MachineTime();
  ++g_ticks;
}

TEST(MachineTimers, APeriodicTimerFiresEachPeriodAsMachineTimeIsAdvancedAndNeverMovesIt) {
  auto& control = setting().machine->control();
  control.hold(true);
  control.wait_settled();
  g_ticks = 0;
  const std::int64_t start = control.now();
  const UINT id = timeSetEvent(40, 40, tick, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  struct Kill {
    UINT id;
    ~Kill() { timeKillEvent(id); }
  } kill{id};

  control.advance(39 * kMs);
  EXPECT_EQ(g_ticks.load(), 0);
  control.advance(1 * kMs);
  EXPECT_EQ(g_ticks.load(), 1);
  EXPECT_EQ(static_cast<std::int64_t>(g_last_tick_time.load()), start + 40 * kMs);
  // A longer step: every period it passes fires.
  control.advance(100 * kMs);
  EXPECT_EQ(g_ticks.load(), 3);
  EXPECT_EQ(static_cast<std::int64_t>(g_last_tick_time.load()), start + 120 * kMs);

  // Let time move by itself: the timer's wait is no reason to move it.
  control.hold(false);
  control.wait_settled();
  EXPECT_EQ(control.now(), start + 140 * kMs);
  EXPECT_EQ(g_ticks.load(), 3);
  control.hold(true);

  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  kill.id = 0;
  control.advance(200 * kMs);
  EXPECT_EQ(g_ticks.load(), 3);
}

}  // namespace
}  // namespace winmm_test
