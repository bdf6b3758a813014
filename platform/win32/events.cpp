// Events, waits, Sleep and machine time.
#include <sched.h>

#include <cstring>
#include <vector>

#include <chrono>
#include <thread>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

namespace protocol = zel44::protocol;
using namespace win32;

namespace {

HANDLE create_event(const std::u16string& name, const std::string& as_given, BOOL manual, BOOL initial) {
  DWORD error = 0;
  if (faults::fail("CreateEvent", as_given, &error)) return fail_with(error, static_cast<HANDLE>(nullptr));
  protocol::CreateEventRequest request;
  request.name = name;
  request.manual_reset = manual != FALSE;
  request.initial_state = initial != FALSE;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  if (reply.error != 0) return fail_with(reply.error, static_cast<HANDLE>(nullptr));
  SetLastError(reply.detail != 0 ? ERROR_ALREADY_EXISTS : 0);
  return handle_of(reply.handle);
}

HANDLE open_event(DWORD access, const std::u16string& name, const std::string& as_given) {
  DWORD error = 0;
  if (faults::fail("OpenEvent", as_given, &error)) return fail_with(error, static_cast<HANDLE>(nullptr));
  protocol::OpenEventRequest request;
  request.name = name;
  request.access = access;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  if (reply.error != 0) return fail_with(reply.error, static_cast<HANDLE>(nullptr));
  SetLastError(0);
  return handle_of(reply.handle);
}

BOOL event_call(bool set, HANDLE h) {
  protocol::Reply reply;
  bool ok = false;
  if (set) {
    protocol::SetEventRequest request;
    request.handle = value_of(h);
    ok = link::call(request, reply);
  } else {
    protocol::ResetEventRequest request;
    request.handle = value_of(h);
    ok = link::call(request, reply);
  }
  if (!ok) return FALSE;
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}

std::uint64_t timeout_of(DWORD ms) {
  return ms == INFINITE ? protocol::kInfinite : static_cast<std::uint64_t>(ms) * 1'000'000;
}

DWORD wait(const std::vector<std::uint64_t>& handles, std::uint64_t timeout, std::uint32_t flags) {
  protocol::WaitRequest request;
  request.handles = handles;
  request.timeout = timeout;
  request.flags = flags;
  protocol::WaitReply reply;
  if (!link::call(request, reply)) return WAIT_FAILED;
  if (reply.error != 0) {
    if (reply.error == ERROR_OPERATION_ABORTED) link::mark_thread_terminated();
    return fail_with(reply.error, WAIT_FAILED);
  }
  return reply.result;
}

std::int64_t steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const std::int64_t g_process_start = steady_now();

}  // namespace

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return create_event(utf16(lpName), lpName == nullptr ? "" : lpName, bManualReset, bInitialState);
}
extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return create_event(u16(lpName), utf8(lpName), bManualReset, bInitialState);
}
extern "C" HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  if (lpName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  return open_event(dwDesiredAccess, utf16(lpName), lpName);
}
extern "C" HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  if (lpName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  return open_event(dwDesiredAccess, u16(lpName), utf8(lpName));
}
extern "C" BOOL SetEvent(HANDLE hEvent) { return event_call(true, hEvent); }
extern "C" BOOL ResetEvent(HANDLE hEvent) { return event_call(false, hEvent); }

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  DWORD error = 0;
  if (faults::fail("WaitForSingleObject", "", &error)) return fail_with(error, WAIT_FAILED);
  if (hHandle == nullptr || hHandle == GetCurrentThread()) return fail_with(ERROR_INVALID_HANDLE, WAIT_FAILED);
  return wait({value_of(hHandle)}, timeout_of(dwMilliseconds), 0);
}

extern "C" DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  DWORD error = 0;
  if (faults::fail("WaitForMultipleObjects", "", &error)) return fail_with(error, WAIT_FAILED);
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr || bWaitAll != FALSE) {
    return fail_with(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  }
  std::vector<std::uint64_t> handles;
  for (DWORD i = 0; i < nCount; ++i) handles.push_back(value_of(lpHandles[i]));
  return wait(handles, timeout_of(dwMilliseconds), 0);
}

extern "C" void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (!link::connected(true)) {
    if (dwMilliseconds != INFINITE) std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    return;
  }
  wait({}, timeout_of(dwMilliseconds), 0);
}

extern "C" ULONGLONG Zel44MachineTime(void) {
  if (!link::connected(true)) return static_cast<ULONGLONG>(steady_now() - g_process_start);
  if (!link::info().manual_clock) return static_cast<ULONGLONG>(steady_now() - link::info().boot_monotonic);
  protocol::MachineTimeRequest request;
  protocol::MachineTimeReply reply;
  if (!link::call(request, reply)) return 0;
  return reply.now;
}

extern "C" DWORD GetTickCount(void) { return static_cast<DWORD>(Zel44MachineTime() / 1'000'000); }

extern "C" BOOL Zel44MachineClockIsManual(void) { return link::connected(true) && link::info().manual_clock; }

extern "C" DWORD Zel44WaitUntilMachineTime(HANDLE hWake, ULONGLONG ullMachineTime) {
  std::vector<std::uint64_t> handles;
  if (hWake != nullptr) handles.push_back(value_of(hWake));
  return wait(handles, ullMachineTime, protocol::WaitRequest::kAbsolute | protocol::WaitRequest::kPassive);
}

extern "C" void Zel44SetThreadIdle(BOOL bIdle) {
  if (!link::connected(true)) return;
  protocol::SetIdleRequest request;
  request.idle = bIdle != FALSE;
  protocol::Reply reply;
  link::call(request, reply);
}

extern "C" BOOL Zel44MachineConnected(void) { return link::connected(false) ? TRUE : FALSE; }

extern "C" DWORD Zel44MachineDirectory(LPSTR lpBuffer, DWORD nSize) {
  const std::string dir = link::machine_directory();
  if (lpBuffer == nullptr || dir.size() + 1 > nSize) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(lpBuffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}
