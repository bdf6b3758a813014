#pragma once
// The service control manager of the machine. Services are the keys under
// "SYSTEM\CurrentControlSet\Services"; kernel drivers among them are loaded and
// unloaded by the machine's kernel.
#include "windef.h"
#include "winerror.h"

DECLARE_HANDLE(SC_HANDLE);
using LPSC_HANDLE = SC_HANDLE*;
using SC_LOCK = LPVOID;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Service types, start types and error controls (the values of the service key).
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr DWORD SERVICE_BOOT_START = 0x00000000;
inline constexpr DWORD SERVICE_SYSTEM_START = 0x00000001;
inline constexpr DWORD SERVICE_AUTO_START = 0x00000002;
inline constexpr DWORD SERVICE_DEMAND_START = 0x00000003;
inline constexpr DWORD SERVICE_DISABLED = 0x00000004;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0x00000000;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 0x00000001;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 0x00000002;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 0x00000003;
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// States.
inline constexpr DWORD SERVICE_STOPPED = 0x00000001;
inline constexpr DWORD SERVICE_START_PENDING = 0x00000002;
inline constexpr DWORD SERVICE_STOP_PENDING = 0x00000003;
inline constexpr DWORD SERVICE_RUNNING = 0x00000004;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 0x00000005;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 0x00000006;
inline constexpr DWORD SERVICE_PAUSED = 0x00000007;

// Controls and what a running service accepts.
inline constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 0x00000002;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 0x00000003;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 0x00000005;
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;
static_assert(sizeof(SERVICE_STATUS) == 28);

extern "C" {

// The machine's own manager only: lpMachineName NULL (or empty) and lpDatabaseName
// NULL or "ServicesActive"; else NULL with ERROR_INVALID_NAME or ERROR_INVALID_PARAMETER.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
// Closes a manager or service handle. The last service handle of a service marked for
// deletion, once it is stopped, deletes its key with all its subkeys.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);
// Names compare without regard to case; NULL with ERROR_SERVICE_DOES_NOT_EXIST for an
// unknown one.
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
// Writes the service key with Type, Start, ErrorControl, ImagePath, Group and
// DisplayName (Tag, account and password are not supported: NULL; lpDependencies NULL
// or an empty list). The service starts out stopped. NULL with ERROR_SERVICE_EXISTS for
// a name in use, ERROR_SERVICE_MARKED_FOR_DELETE for one marked for deletion,
// ERROR_SERVICE_DATABASE_LOCKED while another process holds the database lock.
SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                         LPCSTR lpServiceStartName, LPCSTR lpPassword);
SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword);
// Type SERVICE_KERNEL_DRIVER for a kernel driver; state SERVICE_STOPPED,
// SERVICE_STOP_PENDING or SERVICE_RUNNING.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// Loads the driver synchronously: the image path is resolved under the machine's
// Windows directory only ("\SystemRoot\..." or relative to it, names without regard to
// case), and the driver's entry runs with
// "\Registry\Machine\System\CurrentControlSet\Services\" + name. When the call returns
// TRUE the driver's devices, links and registry entries exist. FALSE with
// ERROR_FILE_NOT_FOUND for a missing image, else the entry's status as an error (the
// service stays stopped and nothing is left behind); ERROR_SERVICE_ALREADY_RUNNING for
// a running (or stopping) service; ERROR_SERVICE_MARKED_FOR_DELETE,
// ERROR_SERVICE_DATABASE_LOCKED while another process holds the lock.
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
// SERVICE_CONTROL_STOP unloads the driver (its unload saves what it keeps). While files
// of its devices are open, the service is SERVICE_STOP_PENDING: new opens of its devices
// are refused, the open handles keep working, and the unload follows the close of the
// last file object. ERROR_SERVICE_NOT_ACTIVE for a stopped service,
// ERROR_INVALID_SERVICE_CONTROL for other controls. lpServiceStatus gets the state.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
// Marks the service for deletion: its key and subkeys go once it is stopped and its
// last service handle is closed, else at the machine's next boot. Meanwhile
// StartService, CreateService of the name and a second DeleteService give
// ERROR_SERVICE_MARKED_FOR_DELETE.
BOOL DeleteService(SC_HANDLE hService);
// One process at a time holds the lock; another's lock, StartService and CreateService
// fail with ERROR_SERVICE_DATABASE_LOCKED. The lock is released by
// UnlockServiceDatabase and when its process ends.
SC_LOCK LockServiceDatabase(SC_HANDLE hSCManager);
BOOL UnlockServiceDatabase(SC_LOCK ScLock);

}  // extern "C"

#if defined(UNICODE)
inline SC_HANDLE OpenSCManager(LPCWSTR m, LPCWSTR d, DWORD a) { return OpenSCManagerW(m, d, a); }
inline SC_HANDLE OpenService(SC_HANDLE s, LPCWSTR n, DWORD a) { return OpenServiceW(s, n, a); }
inline SC_HANDLE CreateService(SC_HANDLE s, LPCWSTR n, LPCWSTR d, DWORD a, DWORD t, DWORD st, DWORD e, LPCWSTR p,
                               LPCWSTR g, LPDWORD tag, LPCWSTR dep, LPCWSTR u, LPCWSTR pw) {
  return CreateServiceW(s, n, d, a, t, st, e, p, g, tag, dep, u, pw);
}
inline BOOL StartService(SC_HANDLE s, DWORD n, LPCWSTR* v) { return StartServiceW(s, n, v); }
#else
inline SC_HANDLE OpenSCManager(LPCSTR m, LPCSTR d, DWORD a) { return OpenSCManagerA(m, d, a); }
inline SC_HANDLE OpenService(SC_HANDLE s, LPCSTR n, DWORD a) { return OpenServiceA(s, n, a); }
inline SC_HANDLE CreateService(SC_HANDLE s, LPCSTR n, LPCSTR d, DWORD a, DWORD t, DWORD st, DWORD e, LPCSTR p,
                               LPCSTR g, LPDWORD tag, LPCSTR dep, LPCSTR u, LPCSTR pw) {
  return CreateServiceA(s, n, d, a, t, st, e, p, g, tag, dep, u, pw);
}
inline BOOL StartService(SC_HANDLE s, DWORD n, LPCSTR* v) { return StartServiceA(s, n, v); }
#endif
