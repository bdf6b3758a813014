#pragma once
// Calls of this platform that the original one did not have: the machine a process
// belongs to and its clock, the registration of the form library's window posting and
// message boxes, and fault injection for tests.
#include "windef.h"

extern "C" {

// ------------------------------------------------------------ the machine

// A program finds its machine by the environment variable ZEL44_MACHINE (the machine
// directory, which the machine sets for the programs it starts), else by the default
// directory ($XDG_STATE_HOME/zel44/machine, or ~/.local/state/zel44/machine). The
// first call that needs the machine connects. TRUE once connected; FALSE when there is
// no machine (the process was told once on standard error which directory it looked
// at). A connection lost later ends the process with a message and status 3; a machine
// that goes down ends it with status 0.
BOOL Zel44MachineConnected(void);
// The machine directory this process uses (or looked at): its length without the
// terminator, or the size needed with it when nSize is too small.
DWORD Zel44MachineDirectory(LPSTR lpBuffer, DWORD nSize);

// Machine time in nanoseconds since the machine booted. Without a machine, the
// process's own monotonic time.
ULONGLONG Zel44MachineTime(void);
// TRUE when the machine runs the manual clock (tests): its time moves only when the
// machine is settled or its control interface moves it.
BOOL Zel44MachineClockIsManual(void);

// Waits until hWake (an event or thread handle, or NULL) is signalled or machine time
// reaches ullMachineTime, whichever comes first: WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED. Unlike a timed wait it never moves time: on the manual clock its
// deadline falls only as time passes (what periodic timers need), and the thread
// counts as idle while it waits.
DWORD Zel44WaitUntilMachineTime(HANDLE hWake, ULONGLONG ullMachineTime);

// Marks the calling thread idle while it blocks outside the machine's waits (a wait for
// a child process, a window system's event loop), and busy again once it runs: on the
// manual clock a thread that is neither waiting in the machine nor idle holds time
// still. The machine does not see what wakes such a thread, so it marks itself busy
// first thing after it wakes.
void Zel44SetThreadIdle(BOOL bIdle);

// ----------------------------------------------------------- the form library

// PostMessage to a window goes to the poster registered here (the form library's
// queue), which answers as PostMessage does. Returns the poster it replaces.
typedef BOOL (*ZEL44_WINDOW_POSTER)(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZEL44_WINDOW_POSTER Zel44SetWindowPoster(ZEL44_WINDOW_POSTER poster);

// A message box without MB_SERVICE_NOTIFICATION goes to the presenter registered here
// (the form library's boxes), which shows it on the calling thread and returns the
// answer; the machine logs it. NULL returns such boxes to the machine's desktop.
// Returns the presenter it replaces.
typedef int (*ZEL44_BOX_PRESENTER)(HWND hOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
ZEL44_BOX_PRESENTER Zel44SetMessageBoxPresenter(ZEL44_BOX_PRESENTER presenter);

// -------------------------------------------------------------- fault injection

// Makes a call of this process fail with the given last error before anything reaches
// the machine: the dwNth matching call from now on (1 the very next one), or with 0
// every matching call. lpArgument NULL matches every call; else (without regard to
// case) the event name (CreateEvent, OpenEvent), the device name as passed (CreateFile),
// the request code in hexadecimal "0x..." or decimal (DeviceIoControl), the key path as
// passed (RegOpenKeyEx, RegCreateKeyEx), the service name (OpenService, CreateService),
// the message number (PostThreadMessage) or the caption (MessageBox). Functions by
// their undecorated names: "GlobalAlloc", "CreateEvent", "OpenEvent", "CreateThread",
// "SetThreadPriority", "CreateFile", "DeviceIoControl", "WaitForSingleObject",
// "WaitForMultipleObjects", "RegOpenKeyEx", "RegCreateKeyEx", "OpenSCManager",
// "OpenService", "CreateService", "QueryServiceStatus", "StartService",
// "ControlService", "DeleteService", "LockServiceDatabase", "UnlockServiceDatabase",
// "PostThreadMessage", "MessageBox". Each call fails as that call fails (NULL,
// INVALID_HANDLE_VALUE, FALSE, WAIT_FAILED, 0, or the error itself for the registry).
// FALSE for an unknown function name.
BOOL Zel44InjectFault(LPCSTR lpFunction, LPCSTR lpArgument, DWORD dwNth, DWORD dwError);

// Chooses the answer of a DeviceIoControl with dwIoControlCode (the dwNth such call, or
// with 0 every one): cbBytes bytes written at dwOffset of the caller's output buffer.
// Without bOverReal the call does not reach the machine and returns TRUE with
// *lpBytesReturned = dwOffset + cbBytes. With bOverReal the real request is made and
// returns as it does (a pending request included), and the bytes are then written over
// what the kernel wrote.
BOOL Zel44InjectIoctlAnswer(DWORD dwIoControlCode, DWORD dwNth, DWORD dwOffset, const void* lpBytes, DWORD cbBytes,
                            BOOL bOverReal);

// Forgets every injection of this process.
void Zel44ClearFaults(void);

// A child program takes injections from its environment at its first call:
// ZEL44_FAULTS holds entries separated by ';', each the function name followed by
// ':key=value' fields: arg (as lpArgument), nth (default 0: every call) and error
// (decimal or 0x hex) for a failure; for DeviceIoControl answers code, offset, bytes
// (hexadecimal, two digits a byte), nth and over (1 for bOverReal). For example
//   ZEL44_FAULTS='CreateFile:arg=\\.\Zel44WaveOut002:error=2;DeviceIoControl:code=0x1DE000:offset=0:bytes=0B02'
// Malformed entries are reported on standard error and ignored.

}  // extern "C"
