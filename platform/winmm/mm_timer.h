#pragma once
// Multimedia timers (timeSetEvent, timeKillEvent, timeGetDevCaps in <mmsystem.h>),
// also reachable in winmm::, and the test double of manual ticking.
//
// In a process connected to a machine the timer thread runs on machine time: it
// waits with the machine's own wait, which never moves time and counts as idle, and
// fires every period that machine time passes. Without a machine it runs on the
// process's monotonic clock.
//
// For tests the timers can be switched to manual ticking (SetManualTimerTicks): then no
// thread runs them and FireTimerTicks runs the due callbacks on the calling thread, in
// a connected process too.
#include "platform/winmm/mmsystem.h"

namespace winmm {

using ::LPTIMECALLBACK;
using ::TIME_CALLBACK_FUNCTION;
using ::TIME_ONESHOT;
using ::TIME_PERIODIC;
using ::TIMECAPS;
using ::timeGetDevCaps;
using ::timeKillEvent;
using ::timeSetEvent;

inline constexpr UINT kTimerPeriodMin = 1;
inline constexpr UINT kTimerPeriodMax = 1000000;

// Test double. Manual ticking applies to timers started afterwards; switch it on before
// starting them and off after killing them.
void SetManualTimerTicks(bool manual);
// Advances the manual clock by ms and runs, on this thread, every callback that falls
// due, in time order. Returns the count of callbacks run.
int FireTimerTicks(UINT ms);

}  // namespace winmm
