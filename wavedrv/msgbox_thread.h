#pragma once
// The library's message boxes. The library never shows a box on its caller's thread
// (any audio program, or a thread of the multimedia system): it hands each request to
// a thread of its own, which shows one box at a time in the foreground as a service
// notification. A request that cannot be handed over within 100 ms, because a box is
// still on screen, is dropped. One thread per enabled process: started by the enable,
// stopped by the disable.
#include <windows.h>

#include "shared/message_box_request.h"

namespace zel44::wavedrv {

// The thread message that carries a request (its lParam) to the message-box thread.
inline constexpr UINT WM_MSGBOX_REQUEST = WM_USER + 1;

// How long a report waits for the thread to be ready, and how long the stop waits for
// the box on screen to be closed and then for the thread's end (machine time, ms).
inline constexpr DWORD kHandOverWait = 100;
inline constexpr DWORD kStopReadyWait = 250;
inline constexpr DWORD kStopEndWait = 250;

// Creates the ready event and the thread. False when either cannot be made, or when
// the thread's priority cannot be set (the thread then runs all the same, and the
// stop ends it).
bool StartMsgBoxThread();
// Ends the thread, if there is one: once the box on screen is closed, or after its
// wait by taking the box off the screen. Returns only once the thread has ended.
void StopMsgBoxThread();

}  // namespace zel44::wavedrv
