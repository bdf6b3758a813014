#pragma once
// Handles, devices, events and waits, threads, memory, directories, last error and
// private-profile files: the kernel services of every program.
//
// A program reaches its machine (platform/machine) over a local socket; handles,
// events, device requests, waits and threads live there. Without a machine every
// call that needs one fails with ERROR_PIPE_NOT_CONNECTED, and the process is told
// once on standard error which machine directory it looked at. Times of waits and
// of Sleep are machine time: on a machine with the manual clock they pass only as
// the machine's time moves.
#include "windef.h"
#include "winerror.h"

// ---------------------------------------------------------------- constants

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// The status an overlapped request's Internal field holds while it pends, and the
// exit code of a thread that still runs.
inline constexpr DWORD STATUS_PENDING = 0x00000103;
inline constexpr DWORD STILL_ACTIVE = 0x00000103;

// Access rights.
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr DWORD STANDARD_RIGHTS_ALL = 0x001F0000;
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD THREAD_TERMINATE = 0x0001;
inline constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040;
inline constexpr DWORD THREAD_SET_INFORMATION = 0x0020;
inline constexpr DWORD THREAD_ALL_ACCESS = 0x001F03FF;

// CreateFile.
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Threads.
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Global memory.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// --------------------------------------------------------------- structures

// The record of one overlapped request. Internal holds the request's status
// (STATUS_PENDING while it pends), InternalHigh its byte count; hEvent, when not
// NULL, is reset when the request is sent and set at its completion. Several
// requests may pend on one record: each completion writes it and sets the event,
// so the record must outlive the last of them.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
using LPOVERLAPPED = OVERLAPPED*;
static_assert(sizeof(OVERLAPPED) == 32);
static_assert(offsetof(OVERLAPPED, Internal) == 0);
static_assert(offsetof(OVERLAPPED, InternalHigh) == 8);
static_assert(offsetof(OVERLAPPED, Pointer) == 16);
static_assert(offsetof(OVERLAPPED, hEvent) == 24);

// Accepted and ignored: handles are never inherited, objects carry no descriptor.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

extern "C" {

// ------------------------------------------------------------------ handles

// Closes any handle of this layer (file, event, thread). FALSE with
// ERROR_INVALID_HANDLE for a handle that is not open in this process.
BOOL CloseHandle(HANDLE hObject);

// ------------------------------------------------------------------ devices

// Opens a device of the machine's kernel by its "\\.\" name (a DOS link of the
// kernel's namespace; letters in any case). Access GENERIC_READ and GENERIC_WRITE,
// share FILE_SHARE_READ and FILE_SHARE_WRITE, disposition OPEN_EXISTING, flags 0 or
// FILE_FLAG_OVERLAPPED. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for an
// unknown name (also while the driver of the device is stopping), ERROR_PATH_NOT_FOUND
// for a name that is not a "\\.\" name, ERROR_INVALID_PARAMETER for other flags.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// A device-control request. Codes of the buffered and the direct-output transfer
// methods only; the others fail with ERROR_NOT_SUPPORTED.
// - Buffered: the input is copied at the call; the output is copied back only on
//   success, exactly as many bytes as the request returned (*lpBytesReturned); on
//   failure the output is left untouched.
// - Direct output: while the request pends, what the kernel writes into the buffer
//   reaches it before this process sees any event the kernel set after those
//   writes, and at completion together with the OVERLAPPED's status. Only bytes the
//   kernel wrote are written. A buffer the process cannot write fails with
//   ERROR_NOACCESS before anything is sent; a zero-length one reaches the driver
//   without a buffer.
// Without lpOverlapped (also on a handle opened for overlapped use) the call returns
// once the request has completed. With one, on an overlapped handle: TRUE when it
// completed at once, FALSE with ERROR_IO_PENDING when it pends; at completion
// Internal and InternalHigh are written and hEvent is set. A request's completion
// is visible in this process before any event the kernel sets after completing it.
// Kernel statuses map to errors: STATUS_CANCELLED ERROR_OPERATION_ABORTED,
// STATUS_INVALID_DEVICE_REQUEST ERROR_INVALID_FUNCTION, STATUS_BUFFER_TOO_SMALL
// ERROR_INSUFFICIENT_BUFFER, STATUS_INVALID_HANDLE ERROR_INVALID_HANDLE,
// STATUS_INVALID_PARAMETER ERROR_INVALID_PARAMETER, STATUS_INSUFFICIENT_RESOURCES
// ERROR_NO_SYSTEM_RESOURCES, STATUS_NO_MEMORY ERROR_NOT_ENOUGH_MEMORY.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

// The outcome of an overlapped request: TRUE with the byte count once it succeeded;
// FALSE with the request's mapped error (and the byte count it completed with) once
// it failed; while it pends FALSE with ERROR_IO_INCOMPLETE, or with bWait the call
// waits for its completion (on hEvent, or on the request itself without one).
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// Cancels the calling thread's pending requests on the handle (only its own).
BOOL CancelIo(HANDLE hFile);

// ---------------------------------------------------------- events and waits

// Named events live in the machine's "\BaseNamedObjects": the same objects the
// kernel's IoCreateSynchronizationEvent finds by those names. A create of a name
// that exists returns a handle to that event with ERROR_ALREADY_EXISTS (its type and
// state unchanged); a new one sets the last error to 0. A name is free again once
// its last handle, user or kernel, is closed. lpName NULL makes an unnamed event.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// NULL with ERROR_FILE_NOT_FOUND for an unknown name. The handle keeps the access
// asked: SYNCHRONIZE only waits, EVENT_MODIFY_STATE sets and resets.
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// An auto-reset event admits one waiter per set; a set on a signalled event is lost.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Waits on an event or a thread (signalled when it ends). WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED at once for a handle that is not open
// (ERROR_INVALID_HANDLE) or was opened without SYNCHRONIZE (ERROR_ACCESS_DENIED).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Waits for any of the objects: the lowest signalled index wins, and only that
// object is reset (WAIT_OBJECT_0 + index). bWaitAll must be FALSE
// (ERROR_INVALID_PARAMETER otherwise, and for 0 or more than MAXIMUM_WAIT_OBJECTS).
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Machine time passes for the caller; 0 returns at once, INFINITE waits for ever.
void Sleep(DWORD dwMilliseconds);

// Milliseconds of machine time since the machine booted (wraps after 49.7 days).
DWORD GetTickCount(void);

// ------------------------------------------------------------------ threads

// A real thread. dwStackSize is a hint (the system's minimum applies); flags 0
// (CREATE_SUSPENDED is refused with ERROR_INVALID_PARAMETER). The handle is
// signalled when the thread ends. A thread's end cancels its cancellable pending
// requests. Threads a program made itself are known from their first call.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// The calling thread's identifier, unique in the machine while the thread lives.
DWORD GetCurrentThreadId(void);
DWORD GetCurrentProcessId(void);
// A pseudo handle for the calling thread, valid in its own calls.
HANDLE GetCurrentThread(void);
// Accepted for an open thread handle; has no effect.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Kills nothing (a forced end would leave the thread's locks held and free its
// stack under running code). It takes the thread's message box off the desktop
// (that MessageBox returns 0), makes the thread's current and later waits and
// Sleep return at once (the waits with WAIT_FAILED and ERROR_OPERATION_ABORTED) and
// its GetMessage return 0, and returns TRUE. The thread runs to its own end;
// GetExitCodeThread reports STILL_ACTIVE until then and dwExitCode afterwards.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

// ------------------------------------------------------------------- memory

// GMEM_FIXED, with GMEM_ZEROINIT a zero-filled block; NULL on failure. The handle is
// the block's address.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// NULL on success, the handle on failure.
HGLOBAL GlobalFree(HGLOBAL hMem);

// -------------------------------------------------------------- directories

// The machine's Windows directory (what "\SystemRoot" stands for) and its System32.
// A process without a machine takes the Windows directory of its setting
// (SetWindowsDirectoryPath, ZEL44_WINDOWS_DIR, else $XDG_STATE_HOME/zel44/Windows).
// The length without the terminator; when uSize is too small, the size needed with it.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

// --------------------------------------------------------------- last error

// The calling thread's last-error value, as every failing call leaves it.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

// ----------------------------------------------------- private-profile files

// A file name without a directory part names a file in the Windows directory; any
// other name is used as the path it is. Section and key names compare without
// regard to case; strings are UTF-8.
//
// Copies a value, or with lpKeyName NULL the section's key names, or with
// lpAppName NULL all section names (each ended by a zero, the list by a second one)
// into the buffer. A missing value gives lpDefault (trailing blanks removed). The
// count of characters copied without the terminating zero; a value cut to fit
// returns nSize - 1, a cut list nSize - 2.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);
// The value read as a decimal number; nDefault when the key is missing or does not
// start with a number.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
// Writes the value, creating section and key as needed; lpString NULL deletes the
// key, lpKeyName NULL the section, lpAppName NULL only flushes. FALSE with the last
// error when the file cannot be written.
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

}  // extern "C"

// The request completed (successfully or not) once Internal is no longer
// STATUS_PENDING. Asks the machine for what it has for this process when the record
// still shows the request pending, so a thread that only polls sees it end too.
extern "C" BOOL Zel44OverlappedDone(const OVERLAPPED* lpOverlapped);
inline BOOL HasOverlappedIoCompleted(const OVERLAPPED* lpOverlapped) {
  return lpOverlapped->Internal != STATUS_PENDING ? TRUE : Zel44OverlappedDone(lpOverlapped);
}

// The undecorated names take the UTF-8 ("A") forms, or the UTF-16 ones when UNICODE is
// defined.
#if defined(UNICODE)
inline HANDLE CreateFile(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  return CreateFileW(n, a, s, sa, d, f, t);
}
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCWSTR n) { return CreateEventW(sa, m, i, n); }
inline HANDLE OpenEvent(DWORD a, BOOL h, LPCWSTR n) { return OpenEventW(a, h, n); }
inline UINT GetWindowsDirectory(LPWSTR b, UINT s) { return GetWindowsDirectoryW(b, s); }
inline UINT GetSystemDirectory(LPWSTR b, UINT s) { return GetSystemDirectoryW(b, s); }
#else
inline HANDLE CreateFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  return CreateFileA(n, a, s, sa, d, f, t);
}
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCSTR n) { return CreateEventA(sa, m, i, n); }
inline HANDLE OpenEvent(DWORD a, BOOL h, LPCSTR n) { return OpenEventA(a, h, n); }
inline UINT GetWindowsDirectory(LPSTR b, UINT s) { return GetWindowsDirectoryA(b, s); }
inline UINT GetSystemDirectory(LPSTR b, UINT s) { return GetSystemDirectoryA(b, s); }
inline DWORD GetPrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR r, DWORD n, LPCSTR f) {
  return GetPrivateProfileStringA(a, k, d, r, n, f);
}
inline UINT GetPrivateProfileInt(LPCSTR a, LPCSTR k, INT d, LPCSTR f) { return GetPrivateProfileIntA(a, k, d, f); }
inline BOOL WritePrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR s, LPCSTR f) {
  return WritePrivateProfileStringA(a, k, s, f);
}
#endif

namespace win32 {
using ::GetLastError;
using ::GetPrivateProfileIntA;
using ::GetPrivateProfileSectionNamesA;
using ::GetPrivateProfileStringA;
using ::GetWindowsDirectoryA;
using ::SetLastError;
using ::WritePrivateProfileStringA;
}  // namespace win32
