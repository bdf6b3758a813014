#include "wavedrv/driver_enable.h"

#include "shared/driver_status.h"
#include "wavedrv/device_io.h"
#include "wavedrv/kernel_link.h"
#include "wavedrv/kernel_service.h"
#include "wavedrv/msgbox_thread.h"
#include "wavedrv/reg_inf.h"

namespace zel44::wavedrv {

Status InitStatus = 0;
bool newlyInstalled = false;

namespace {

// Between an enable and the next disable. DriverProc answers any caller, so a second
// enable may come without a disable.
bool Enabled = false;

bool service_key_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

LRESULT OpenDriverLink() {
  StartMsgBoxThread();
  TDriverStatus status_list{};
  InitStatus = OpenControlDevice(status_list);
  switch (InitStatus) {
    case STATUS_OK:
      sys_get_config(ConfigCopy);
      return 1;
    case ERR_VERSION:
      return 2;
    case ERR_NOT_LOADED:
      return newlyInstalled ? 2 : 0;
    default:
      return 0;
  }
}

}  // namespace

LRESULT DriverEnable() {
  // A second enable would build the tables over open handles and start a second
  // message-box thread over the first: the first enable's state goes first.
  if (Enabled) DriverDisable();
  Enabled = true;
  NumCards = 0;
  newlyInstalled = false;
  InitStatus = 0;
  if (!InitDevTables()) return 0;
  // A service that exists but does not run is not started.
  if (service_key_exists()) return OpenDriverLink();
  newlyInstalled = true;
  if (!InstallKernelService(kServiceName, kServiceDisplayName, ServiceLink, true) || !StartKernelService(ServiceLink)) {
    return 1;
  }
  if (ControlDeviceValid()) return 1;
  return OpenDriverLink();
}

LRESULT DriverDisable() {
  // Opens of programs are made only through the wave entries; without them the
  // instance lists are empty, and they go with the tables.
  ReleaseInstanceLists();
  CloseAllDevices();
  StopMsgBoxThread();
  InitStatus = 0;
  Enabled = false;
  return 1;
}

}  // namespace zel44::wavedrv
