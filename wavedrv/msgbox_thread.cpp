#include "wavedrv/msgbox_thread.h"

#include <memory>
#include <mutex>
#include <new>

namespace zel44 {

namespace {

// The thread and its ready event. The stop takes the record from the library's
// variable; a report that took it before keeps it alive until its hand-over is done,
// so no report ever waits on a closed handle. The handles close with the last user.
struct BoxThread {
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;  // signalled whenever the thread can take a request
  BoxThread() = default;
  BoxThread(const BoxThread&) = delete;
  BoxThread& operator=(const BoxThread&) = delete;
  ~BoxThread() {
    if (thread != nullptr) CloseHandle(thread);
    if (ready != nullptr) CloseHandle(ready);
  }
};

// Guards g_box_thread, the variable only: no wait of the machine is ever made under
// it, so a thread that takes it never holds the machine's clock.
std::mutex g_box_lock;
std::shared_ptr<BoxThread> g_box_thread;

std::shared_ptr<BoxThread> current_box_thread() {
  std::lock_guard lock(g_box_lock);
  return g_box_thread;
}

void release_request(const MSG& message) {
  delete reinterpret_cast<TMessageBoxRequest*>(message.lParam);
}

DWORD WINAPI MsgBoxThreadProc(LPVOID parameter) {
  HANDLE ready = parameter;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  MSG message{};
  PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE);  // the queue exists before the first request can come
  SetEvent(ready);
  // 0 is WM_QUIT (or the box's withdrawal at the stop), -1 a queue that failed.
  while (GetMessageA(&message, 0, 0, 0) > 0) {
    if (message.message == wavedrv::WM_MSGBOX_REQUEST) {
      const std::unique_ptr<TMessageBoxRequest> request(reinterpret_cast<TMessageBoxRequest*>(message.lParam));
      MessageBoxA(0, request->text.c_str(), request->caption.c_str(),
                  request->style | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION);
    } else {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    SetEvent(ready);
  }
  // Requests handed over behind the quit are the thread's: they go with it.
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == wavedrv::WM_MSGBOX_REQUEST) release_request(message);
  }
  return 1;
}

}  // namespace

bool ShowMessageBox(std::unique_ptr<TMessageBoxRequest> request) {
  const std::shared_ptr<BoxThread> box = current_box_thread();
  if (!box) return false;
  if (WaitForSingleObject(box->ready, wavedrv::kHandOverWait) != WAIT_OBJECT_0) return false;
  if (!PostThreadMessageA(box->thread_id, wavedrv::WM_MSGBOX_REQUEST, 0, reinterpret_cast<LPARAM>(request.get()))) {
    // The ready signal this report took is given back, or no later report would get one.
    SetEvent(box->ready);
    return false;
  }
  request.release();  // the thread's now
  return true;
}

namespace wavedrv {

bool StartMsgBoxThread() {
  StopMsgBoxThread();
  std::shared_ptr<BoxThread> box(new (std::nothrow) BoxThread);
  if (!box) return false;
  box->ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (box->ready == nullptr) return false;
  // The stack size asked is a hint only.
  box->thread = CreateThread(nullptr, 1024, MsgBoxThreadProc, box->ready, 0, &box->thread_id);
  if (box->thread == nullptr) return false;
  const bool raised = SetThreadPriority(box->thread, THREAD_PRIORITY_HIGHEST) != FALSE;
  std::lock_guard lock(g_box_lock);
  g_box_thread = std::move(box);
  return raised;
}

void StopMsgBoxThread() {
  std::shared_ptr<BoxThread> box;
  {
    std::lock_guard lock(g_box_lock);
    box = std::move(g_box_thread);
  }
  if (!box) return;
  WaitForSingleObject(box->ready, kStopReadyWait);
  PostThreadMessageA(box->thread_id, WM_QUIT, 0, 0);
  if (WaitForSingleObject(box->thread, kStopEndWait) != WAIT_OBJECT_0) {
    // A box is still on screen. The thread is not killed (it would leave the locks it
    // holds taken and run on in unmapped code once the library is unloaded): its box
    // is taken off the screen, which ends the box call and every later wait of the
    // thread at once, and the thread ends by itself.
    TerminateThread(box->thread, 1);
    WaitForSingleObject(box->thread, INFINITE);
  }
}

}  // namespace wavedrv
}  // namespace zel44
