// Thread message queues: the messages live in this process; a thread that waits for one
// waits on an event of the machine, so that the machine sees it idle and the post that
// wakes it goes through the machine.
#include "platform/win32/message_queues.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

using namespace win32;

namespace {

struct Queue {
  std::mutex mutex;  // guards messages
  std::deque<MSG> messages;
  HANDLE event = nullptr;  // auto-reset: set by every post
};

std::mutex g_queues_mutex;  // guards g_queues
std::map<DWORD, std::shared_ptr<Queue>>& queues() {
  static auto* q = new std::map<DWORD, std::shared_ptr<Queue>>;
  return *q;
}

struct OwnQueue {
  std::shared_ptr<Queue> queue;
  DWORD thread = 0;
  ~OwnQueue() { drop(); }
  void drop() {
    if (!queue) return;
    {
      std::lock_guard lock(g_queues_mutex);
      queues().erase(thread);
    }
    if (queue->event != nullptr) CloseHandle(queue->event);
    queue.reset();
  }
};

thread_local OwnQueue t_queue;

// The calling thread's queue, made on its first use.
Queue* own_queue() {
  if (t_queue.queue) return t_queue.queue.get();
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  auto q = std::make_shared<Queue>();
  q->event = event;
  t_queue.thread = GetCurrentThreadId();
  t_queue.queue = q;
  std::lock_guard lock(g_queues_mutex);
  queues()[t_queue.thread] = q;
  return q.get();
}

bool in_range(UINT message, UINT low, UINT high) { return (low == 0 && high == 0) || (message >= low && message <= high); }

bool take(Queue& q, MSG* msg, UINT low, UINT high, bool remove) {
  std::lock_guard lock(q.mutex);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!in_range(it->message, low, high)) continue;
    if (msg != nullptr) *msg = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  return false;
}

BOOL post_to(DWORD thread, UINT message, WPARAM w, LPARAM l) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard lock(g_queues_mutex);
    auto it = queues().find(thread);
    if (it != queues().end()) q = it->second;
  }
  if (!q) return fail_with(ERROR_INVALID_THREAD_ID, FALSE);
  MSG m{};
  m.message = message;
  m.wParam = w;
  m.lParam = l;
  m.time = GetTickCount();
  {
    std::lock_guard lock(q->mutex);
    q->messages.push_back(m);
  }
  return SetEvent(q->event);
}

std::atomic<ZEL44_WINDOW_POSTER> g_poster{nullptr};

}  // namespace

namespace win32::queues {
void thread_ends() { t_queue.drop(); }
}  // namespace win32::queues

extern "C" BOOL PeekMessageA(LPMSG lpMsg, HWND, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  Queue* q = own_queue();
  if (q == nullptr) return FALSE;
  return take(*q, lpMsg, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}
extern "C" BOOL PeekMessageW(LPMSG m, HWND h, UINT a, UINT b, UINT r) { return PeekMessageA(m, h, a, b, r); }

extern "C" BOOL GetMessageA(LPMSG lpMsg, HWND, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) return fail_with(ERROR_INVALID_PARAMETER, -1);
  Queue* q = own_queue();
  if (q == nullptr) return -1;
  for (;;) {
    if (link::thread_terminated()) return 0;
    if (take(*q, lpMsg, wMsgFilterMin, wMsgFilterMax, true)) return lpMsg->message == WM_QUIT ? 0 : 1;
    if (WaitForSingleObject(q->event, INFINITE) == WAIT_FAILED) {
      return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
    }
  }
}
extern "C" BOOL GetMessageW(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageA(m, h, a, b); }

extern "C" BOOL TranslateMessage(const MSG*) { return FALSE; }

extern "C" LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == 0) return 0;
  PostMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  return 0;
}
extern "C" LRESULT DispatchMessageW(const MSG* m) { return DispatchMessageA(m); }

extern "C" BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DWORD error = 0;
  if (faults::fail("PostThreadMessage", std::to_string(Msg), &error)) return fail_with(error, FALSE);
  return post_to(idThread, Msg, wParam, lParam);
}
extern "C" BOOL PostThreadMessageW(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageA(t, m, w, l); }

extern "C" void PostQuitMessage(int nExitCode) {
  if (own_queue() == nullptr) return;
  post_to(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(nExitCode), 0);
}

extern "C" BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  ZEL44_WINDOW_POSTER poster = g_poster.load();
  if (hWnd == 0 || poster == nullptr) return fail_with(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return poster(hWnd, Msg, wParam, lParam);
}
extern "C" BOOL PostMessageW(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageA(h, m, w, l); }

extern "C" ZEL44_WINDOW_POSTER Zel44SetWindowPoster(ZEL44_WINDOW_POSTER poster) { return g_poster.exchange(poster); }
