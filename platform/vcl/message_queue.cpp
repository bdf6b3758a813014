#include "platform/vcl/message_queue.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/vcl/widget_set.h"

namespace vcl {

namespace {

std::mutex g_queue_mutex;  // protects g_queue
std::condition_variable g_queue_posted;
std::deque<TMsg> g_queue;

// Window handles are multiples of four, so that the number after a window's handle can
// name its menu (system_menu.h).
constexpr HWND kFirstHandle = 0x10;
constexpr HWND kHandleStep = 4;

// Touched only on the UI thread.
std::map<HWND, TWinControl*> g_windows;
HWND g_next_handle = kFirstHandle;

win32::BOOL PostToQueue(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == 0) return win32::FALSE;
  {
    std::lock_guard lock(g_queue_mutex);
    g_queue.push_back(TMsg{window, message, wparam, lparam});
  }
  g_queue_posted.notify_all();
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
  std::unique_lock lock(g_queue_mutex);
  g_queue_posted.wait(lock, [] { return !g_queue.empty(); });
}

std::size_t PendingMessages() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.size();
}

}  // namespace detail

}  // namespace vcl
