#include "wavedrv/kernel_service.h"

namespace zel44::wavedrv {

TServiceLink ServiceLink;

namespace {

SC_HANDLE open_service(const TServiceLink& link) {
  if (link.manager == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return OpenServiceA(link.manager, link.name.c_str(), SERVICE_ALL_ACCESS);
}

// A service that cannot be opened counts as gone only when it does not exist.
bool missing_service() { return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST; }

// The database lock, asked again while another program holds it, for at most the
// bound. Any other refusal (a manager gone, access denied) is final at once: an enable
// must not hang on it.
SC_LOCK lock_database(SC_HANDLE manager) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (SC_LOCK lock = LockServiceDatabase(manager)) return lock;
    if (GetLastError() != ERROR_SERVICE_DATABASE_LOCKED) return nullptr;
    if (GetTickCount() - start >= kDatabaseLockBound) return nullptr;
    Sleep(kDatabaseLockRetry);
  }
}

}  // namespace

bool InstallKernelService(const std::string& service_name, const std::string& display_name, TServiceLink& link,
                          bool create) {
  link.name = service_name;
  if (link.manager == nullptr) {
    link.manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (link.manager == nullptr) return false;
  }
  SC_HANDLE service = open_service(link);
  if (service == nullptr && missing_service() && create) {
    const std::string image = "\\SystemRoot\\System32\\drivers\\" + service_name + ".SYS";
    if (SC_LOCK lock = lock_database(link.manager)) {
      service = CreateServiceA(link.manager, service_name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, image.c_str(),
                               "Base", nullptr, "\0", nullptr, nullptr);
      UnlockServiceDatabase(lock);
    }
  }
  if (service == nullptr) return false;
  SERVICE_STATUS status{};
  const bool kernel_driver = QueryServiceStatus(service, &status) && status.dwServiceType == SERVICE_KERNEL_DRIVER;
  CloseServiceHandle(service);
  if (!kernel_driver) {
    CloseServiceHandle(link.manager);
    link.manager = nullptr;
  }
  return kernel_driver;
}

bool ServiceIsRunning(TServiceLink& link) {
  SC_HANDLE service = open_service(link);
  if (service == nullptr) return false;
  SERVICE_STATUS status{};
  const bool running = QueryServiceStatus(service, &status) && status.dwServiceType == SERVICE_KERNEL_DRIVER &&
                       (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_STOP_PENDING);
  CloseServiceHandle(service);
  return running;
}

bool StartKernelService(TServiceLink& link) {
  SC_HANDLE service = open_service(link);
  if (service == nullptr) return false;
  const bool started = StartServiceA(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
  CloseServiceHandle(service);
  return started;
}

bool StopKernelService(TServiceLink& link) {
  SC_HANDLE service = open_service(link);
  if (service == nullptr) return missing_service();
  bool stopped = true;
  if (ServiceIsRunning(link)) {
    SERVICE_STATUS status{};
    stopped = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
  }
  CloseServiceHandle(service);
  return stopped;
}

bool DeleteKernelService(TServiceLink& link) {
  SC_HANDLE service = open_service(link);
  if (service == nullptr) return missing_service();
  bool deleted = false;
  if (SC_LOCK lock = lock_database(link.manager)) {
    deleted = DeleteService(service) != FALSE;
    UnlockServiceDatabase(lock);
  }
  CloseServiceHandle(service);
  return deleted;
}

}  // namespace zel44::wavedrv
