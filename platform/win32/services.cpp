// The service control manager of the machine.
#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

namespace protocol = zel44::protocol;
using namespace win32;

namespace {

SC_HANDLE sc(std::uint64_t h) { return reinterpret_cast<SC_HANDLE>(static_cast<std::uintptr_t>(h)); }

bool injected(const char* function, std::string_view argument) {
  DWORD error = 0;
  if (!faults::fail(function, argument, &error)) return false;
  SetLastError(error);
  return true;
}

SC_HANDLE handle_result(const protocol::HandleReply& reply) {
  if (reply.error != 0) return fail_with(reply.error, static_cast<SC_HANDLE>(nullptr));
  SetLastError(0);
  return sc(reply.handle);
}

BOOL bool_result(const protocol::Reply& reply) {
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}

void put(LPSERVICE_STATUS status, const protocol::ServiceStatusReply& reply) {
  if (status == nullptr) return;
  *status = SERVICE_STATUS{};
  status->dwServiceType = reply.type;
  status->dwCurrentState = reply.state;
  status->dwControlsAccepted = reply.controls_accepted;
  status->dwWin32ExitCode = reply.exit_code;
}

SC_HANDLE open_manager(bool remote, bool other_database, DWORD access) {
  if (injected("OpenSCManager", "")) return nullptr;
  if (remote) return fail_with(ERROR_INVALID_NAME, static_cast<SC_HANDLE>(nullptr));
  if (other_database) return fail_with(ERROR_INVALID_NAME, static_cast<SC_HANDLE>(nullptr));
  protocol::OpenScmRequest request;
  request.access = access;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  return handle_result(reply);
}

SC_HANDLE open_service(SC_HANDLE manager, const std::u16string& name, const std::string& as_given, DWORD access) {
  if (injected("OpenService", as_given)) return nullptr;
  protocol::OpenServiceRequest request;
  request.scm = value_of(manager);
  request.name = name;
  request.access = access;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  return handle_result(reply);
}

// A list of names, each ended by a zero, the list by a second one; NULL: none.
template <typename Char>
std::u16string list_of(const Char* list) {
  std::u16string out;
  if (list == nullptr) return out;
  std::size_t i = 0;
  while (list[i] != 0) {
    std::basic_string<Char> one;
    while (list[i] != 0) one.push_back(list[i++]);
    ++i;
    if constexpr (sizeof(Char) == 1) {
      out += zel44::protocol::utf16_of(one);
    } else {
      out += one;
    }
    out.push_back(0);
  }
  return out;
}

SC_HANDLE create_service(protocol::CreateServiceRequest& request, const std::string& as_given) {
  if (injected("CreateService", as_given)) return nullptr;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  return handle_result(reply);
}

}  // namespace

extern "C" SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  const bool remote = lpMachineName != nullptr && *lpMachineName != 0;
  const bool other = lpDatabaseName != nullptr && std::string_view(lpDatabaseName) != "ServicesActive";
  return open_manager(remote, other, dwDesiredAccess);
}
extern "C" SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  const bool remote = lpMachineName != nullptr && *lpMachineName != 0;
  const bool other = lpDatabaseName != nullptr && std::u16string_view(lpDatabaseName) != u"ServicesActive";
  return open_manager(remote, other, dwDesiredAccess);
}

extern "C" BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  if (hSCObject == nullptr) return fail_with(ERROR_INVALID_HANDLE, FALSE);
  protocol::CloseHandleRequest request;
  request.handle = value_of(hSCObject);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  return bool_result(reply);
}

extern "C" SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  if (lpServiceName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, static_cast<SC_HANDLE>(nullptr));
  return open_service(hSCManager, utf16(lpServiceName), lpServiceName, dwDesiredAccess);
}
extern "C" SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (lpServiceName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, static_cast<SC_HANDLE>(nullptr));
  return open_service(hSCManager, u16(lpServiceName), utf8(lpServiceName), dwDesiredAccess);
}

extern "C" SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                    DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                    DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                                    LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                                    LPCSTR lpPassword) {
  if (lpServiceName == nullptr || lpBinaryPathName == nullptr) {
    return fail_with(ERROR_INVALID_PARAMETER, static_cast<SC_HANDLE>(nullptr));
  }
  protocol::CreateServiceRequest r;
  r.scm = value_of(hSCManager);
  r.name = utf16(lpServiceName);
  r.display_name = utf16(lpDisplayName);
  r.access = dwDesiredAccess;
  r.type = dwServiceType;
  r.start = dwStartType;
  r.error_control = dwErrorControl;
  r.image_path = utf16(lpBinaryPathName);
  r.group = utf16(lpLoadOrderGroup);
  r.wants_tag = lpdwTagId != nullptr;
  r.dependencies = list_of(lpDependencies);
  r.account = utf16(lpServiceStartName);
  r.password = utf16(lpPassword);
  return create_service(r, lpServiceName);
}
extern "C" SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                    DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                    DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                                    LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                    LPCWSTR lpPassword) {
  if (lpServiceName == nullptr || lpBinaryPathName == nullptr) {
    return fail_with(ERROR_INVALID_PARAMETER, static_cast<SC_HANDLE>(nullptr));
  }
  protocol::CreateServiceRequest r;
  r.scm = value_of(hSCManager);
  r.name = u16(lpServiceName);
  r.display_name = u16(lpDisplayName);
  r.access = dwDesiredAccess;
  r.type = dwServiceType;
  r.start = dwStartType;
  r.error_control = dwErrorControl;
  r.image_path = u16(lpBinaryPathName);
  r.group = u16(lpLoadOrderGroup);
  r.wants_tag = lpdwTagId != nullptr;
  r.dependencies = list_of(lpDependencies);
  r.account = u16(lpServiceStartName);
  r.password = u16(lpPassword);
  return create_service(r, utf8(lpServiceName));
}

extern "C" BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  if (injected("QueryServiceStatus", "")) return FALSE;
  if (lpServiceStatus == nullptr) return fail_with(ERROR_INVALID_PARAMETER, FALSE);
  protocol::ServiceStatusRequest request;
  request.service = value_of(hService);
  protocol::ServiceStatusReply reply;
  if (!link::call(request, reply)) return FALSE;
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  put(lpServiceStatus, reply);
  return TRUE;
}

namespace {

BOOL start_service(SC_HANDLE service) {
  if (injected("StartService", "")) return FALSE;
  protocol::StartServiceRequest request;
  request.service = value_of(service);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  return bool_result(reply);
}

}  // namespace

extern "C" BOOL StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) { return start_service(hService); }
extern "C" BOOL StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR*) { return start_service(hService); }

extern "C" BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  if (injected("ControlService", "")) return FALSE;
  protocol::ControlServiceRequest request;
  request.service = value_of(hService);
  request.control = dwControl;
  protocol::ServiceStatusReply reply;
  if (!link::call(request, reply)) return FALSE;
  put(lpServiceStatus, reply);
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}

extern "C" BOOL DeleteService(SC_HANDLE hService) {
  if (injected("DeleteService", "")) return FALSE;
  protocol::DeleteServiceRequest request;
  request.service = value_of(hService);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  return bool_result(reply);
}

extern "C" SC_LOCK LockServiceDatabase(SC_HANDLE hSCManager) {
  if (injected("LockServiceDatabase", "")) return nullptr;
  protocol::LockDatabaseRequest request;
  request.scm = value_of(hSCManager);
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return nullptr;
  if (reply.error != 0) return fail_with(reply.error, static_cast<SC_LOCK>(nullptr));
  return handle_of(reply.handle);
}

extern "C" BOOL UnlockServiceDatabase(SC_LOCK ScLock) {
  if (injected("UnlockServiceDatabase", "")) return FALSE;
  protocol::UnlockDatabaseRequest request;
  request.lock = value_of(ScLock);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  return bool_result(reply);
}
