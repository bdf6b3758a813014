#pragma once
// Multimedia timers. Callbacks run on the timer thread, one at a time, never on the
// caller's thread; a callback should do little more than post a message.
//
// For tests the timers can be switched to manual ticking (SetManualTimerTicks): then no
// thread runs and FireTimerTicks runs the due callbacks on the calling thread.
#include "platform/winmm/mmsystem.h"

namespace winmm {

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;

using LPTIMECALLBACK = void (*)(UINT timer_id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
static_assert(sizeof(TIMECAPS) == 8);

inline constexpr UINT kTimerPeriodMin = 1;
inline constexpr UINT kTimerPeriodMax = 1000000;

// Starts a timer whose first call comes after delay ms (and, periodic, every delay ms
// after that). Returns its identifier, never 0 and never reused, or 0 on a delay outside
// the capabilities, no callback or an unknown event kind.
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT event);

// Stops the timer. When it returns, the timer's callback is not running and will not run
// again (except when called from that callback itself, which then finishes normally).
MMRESULT timeKillEvent(UINT timer_id);

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);

// Test double. Manual ticking applies to timers started afterwards; switch it on before
// starting them and off after killing them.
void SetManualTimerTicks(bool manual);
// Advances the manual clock by ms and runs, on this thread, every callback that falls
// due, in time order. Returns the count of callbacks run.
int FireTimerTicks(UINT ms);

}  // namespace winmm
