// Threads: real threads whose handles, exit codes and ends live in the machine.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"
#include "platform/win32/message_queues.h"

namespace protocol = zel44::protocol;
using namespace win32;

namespace {

struct Start {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::uint32_t id;
};

void* thread_main(void* p) {
  std::unique_ptr<Start> start(static_cast<Start*>(p));
  link::set_registered_thread(start->id);
  link::thread_id();  // connects: the machine knows the thread from now on
  const DWORD code = start->routine(start->parameter);
  queues::thread_ends();
  link::end_thread(code);
  return nullptr;
}

bool valid_priority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL || (p >= -2 && p <= 2);
}

}  // namespace

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                               LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  DWORD error = 0;
  if (faults::fail("CreateThread", "", &error)) return fail_with(error, static_cast<HANDLE>(nullptr));
  if (lpStartAddress == nullptr || (dwCreationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
    return fail_with(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  protocol::ThreadCreateRequest request;
  protocol::ThreadCreateReply reply;
  if (!link::call(request, reply)) return nullptr;
  if (reply.error != 0) return fail_with(reply.error, static_cast<HANDLE>(nullptr));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The size asked is a hint: the system's default applies unless it asks for more.
  constexpr SIZE_T kDefault = 8u << 20;
  if (dwStackSize > kDefault) pthread_attr_setstacksize(&attributes, dwStackSize);
  auto* start = new Start{lpStartAddress, lpParameter, reply.thread_id};
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, thread_main, start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete start;
    protocol::ThreadAbandonRequest abandon;
    abandon.thread_id = reply.thread_id;
    protocol::Reply r;
    link::call(abandon, r);
    CloseHandle(handle_of(reply.handle));
    return fail_with(ERROR_NOT_ENOUGH_MEMORY, static_cast<HANDLE>(nullptr));
  }
  if (lpThreadId != nullptr) *lpThreadId = reply.thread_id;
  SetLastError(0);
  return handle_of(reply.handle);
}

extern "C" DWORD GetCurrentThreadId(void) {
  const std::uint32_t id = link::thread_id();
  return id != 0 ? id : static_cast<DWORD>(::syscall(SYS_gettid));
}

extern "C" DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

extern "C" HANDLE GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

namespace {

bool query(HANDLE h, protocol::ThreadQueryReply& reply) {
  protocol::ThreadQueryRequest request;
  request.handle = h == GetCurrentThread() ? 0 : value_of(h);
  if (!link::call(request, reply)) return false;
  if (reply.error != 0) {
    SetLastError(reply.error);
    return false;
  }
  return true;
}

}  // namespace

extern "C" BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  DWORD error = 0;
  if (faults::fail("SetThreadPriority", "", &error)) return fail_with(error, FALSE);
  if (!valid_priority(nPriority)) return fail_with(ERROR_INVALID_PARAMETER, FALSE);
  protocol::ThreadQueryReply reply;
  return query(hThread, reply) ? TRUE : FALSE;
}

extern "C" int GetThreadPriority(HANDLE hThread) {
  protocol::ThreadQueryReply reply;
  return query(hThread, reply) ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_ERROR_RETURN;
}

extern "C" BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) return fail_with(ERROR_INVALID_PARAMETER, FALSE);
  protocol::ThreadQueryReply reply;
  if (!query(hThread, reply)) return FALSE;
  *lpExitCode = reply.exit_code;
  return TRUE;
}

extern "C" BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  protocol::TerminateThreadRequest request;
  request.handle = hThread == GetCurrentThread() ? 0 : value_of(hThread);
  request.exit_code = dwExitCode;
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}
