#pragma once
// The UI thread's message queue and the window table. Any thread may post; only the UI
// thread takes and dispatches (the application's loop, forms.h). A message whose window
// has been freed by the time it is dispatched is dropped, and window handles are never
// reused, so a late message can never reach another window.
#include <deque>

#include "platform/vcl/types.h"
#include "platform/win32/include/winuser.h"
#include "platform/win32/include/zel44_win32.h"

namespace vcl {

class TWinControl;

struct TMsg {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Thread-safe. Returns FALSE only for the null window (a thread message has no place here).
// The platform's own PostMessage (<winuser.h>): the form library registers its queue
// as the owner of its windows' posts (Zel44SetWindowPoster), so what any code of the
// process posts to a form's window, winmm's window callbacks included, lands here.
// SendMessage, which runs a window's handler at once, is the controls' (control.h).
using ::PostMessage;

namespace detail {
HWND RegisterWindow(TWinControl* control);
void UnregisterWindow(HWND window);
TWinControl* FindWindow(HWND window);
// Takes the oldest message, or false when the queue is empty.
bool TakeMessage(TMsg& msg);
// Blocks until a message is posted (no window system installed).
void WaitForMessage();
std::size_t PendingMessages();
}  // namespace detail

}  // namespace vcl
