#pragma once
// The manager's own window messages.
#include "platform/vcl/types.h"

namespace manager {

// Posted by a metering window's 40 ms timer (wParam: timer id, lParam 0).
inline constexpr vcl::UINT WM_METER_TICK = vcl::WM_USER + 1;
// Posted to the control window by a closing mixer window or settings dialog
// (wParam 0, lParam: the closing form).
inline constexpr vcl::UINT WM_MIXWND_CLOSED = vcl::WM_USER + 100;
// Posted by a metering window's 100 ms timer (wParam: timer id, lParam 0).
inline constexpr vcl::UINT WM_PEAK_POLL = vcl::WM_USER + 101;
// The notification-area icon's callback (lParam: the mouse message).
inline constexpr vcl::UINT WM_TRAYNOTIFY = vcl::WM_USER + 102;

static_assert(WM_METER_TICK == 1025 && WM_MIXWND_CLOSED == 1124 && WM_PEAK_POLL == 1125 && WM_TRAYNOTIFY == 1126);

}  // namespace manager
