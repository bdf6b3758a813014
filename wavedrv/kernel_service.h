#pragma once
// The library's control of the kernel service through the service control manager:
// install, query, start, stop and delete. Each operation opens the service by the
// link's name and closes that service handle before it returns; the results are
// booleans only, nothing is shown.
#include <windows.h>

#include <string>

namespace zel44::wavedrv {

// One per process. The manager handle is opened when first needed and kept; it is
// closed only when an existing service has the wrong type.
struct TServiceLink {
  SC_HANDLE manager = nullptr;
  std::string name;
};
extern TServiceLink ServiceLink;

inline constexpr const char* kServiceName = "Zel44";
inline constexpr const char* kServiceDisplayName = "Zel44 Sound System";

// How long a creation or deletion waits for another program's database lock, in
// milliseconds of the machine's clock, and how often it asks again.
inline constexpr DWORD kDatabaseLockBound = 30'000;
inline constexpr DWORD kDatabaseLockRetry = 100;

// True when the service exists as a kernel driver afterwards; with `create`, a missing
// service is created.
bool InstallKernelService(const std::string& service_name, const std::string& display_name, TServiceLink& link,
                          bool create);
// Running or stopping.
bool ServiceIsRunning(TServiceLink& link);
// Started now or running already.
bool StartKernelService(TServiceLink& link);
// Stopped now, not running, or not there at all.
bool StopKernelService(TServiceLink& link);
// Deleted now, or not there at all.
bool DeleteKernelService(TServiceLink& link);

}  // namespace zel44::wavedrv
