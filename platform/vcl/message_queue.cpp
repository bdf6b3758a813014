#include "platform/vcl/message_queue.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/vcl/widget_set.h"
#include "platform/win32/include/winbase.h"

namespace vcl {

namespace {

std::mutex g_queue_mutex;  // protects g_queue and g_wake
std::condition_variable g_queue_posted;
std::deque<TMsg> g_queue;
// On a machine with the manual clock the wait for a message is one of the machine's (an
// event the posts set), so the waiting thread holds no time and gets its share back
// from the poster before the poster goes on: time cannot move between a post and its
// handling. Made by the first wait there.
HANDLE g_wake = nullptr;

// Window handles are multiples of four, so that the number after a window's handle can
// name its menu (system_menu.h).
constexpr HWND kFirstHandle = 0x10;
constexpr HWND kHandleStep = 4;

// Touched only on the UI thread.
std::map<HWND, TWinControl*> g_windows;
HWND g_next_handle = kFirstHandle;

win32::BOOL PostToQueue(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == 0) return win32::FALSE;
  HANDLE wake = nullptr;
  {
    std::lock_guard lock(g_queue_mutex);
    g_queue.push_back(TMsg{window, message, wparam, lparam});
    wake = g_wake;
  }
  g_queue_posted.notify_all();
  if (wake != nullptr) SetEvent(wake);
  if (WidgetSet* ws = current_widget_set()) ws->wake();
  return win32::TRUE;
}

// Posts to the windows of this library reach its queue, whoever posts them.
[[maybe_unused]] const bool g_poster_registered = (Zel44SetWindowPoster(&PostToQueue), true);

}  // namespace

namespace detail {

HWND RegisterWindow(TWinControl* control) {
  const HWND h = g_next_handle;
  g_next_handle += kHandleStep;
  g_windows.emplace(h, control);
  return h;
}

void UnregisterWindow(HWND window) { g_windows.erase(window); }

TWinControl* FindWindow(HWND window) {
  const auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : it->second;
}

bool TakeMessage(TMsg& msg) {
  std::lock_guard lock(g_queue_mutex);
  if (g_queue.empty()) return false;
  msg = g_queue.front();
  g_queue.pop_front();
  return true;
}

void WaitForMessage() {
  if (Zel44MachineClockIsManual()) {
    HANDLE wake = nullptr;
    {
      std::lock_guard lock(g_queue_mutex);
      if (g_wake == nullptr) g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      wake = g_wake;
    }
    if (wake != nullptr) {
      for (;;) {
        {
          std::lock_guard lock(g_queue_mutex);
          if (!g_queue.empty()) return;
        }
        if (WaitForSingleObject(wake, INFINITE) != WAIT_OBJECT_0) break;
      }
    }
  }
  std::unique_lock lock(g_queue_mutex);
  g_queue_posted.wait(lock, [] { return !g_queue.empty(); });
}

std::size_t PendingMessages() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.size();
}

}  // namespace detail

}  // namespace vcl
