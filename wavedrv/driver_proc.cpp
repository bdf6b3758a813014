/*
 * Sorts the messages sent to the driver: life-cycle steps without work here are acknowledged,
 * enable and disable do the real work, and the manager's messages go on to DriverMessage.
 */
#include "wavedrv/driver_proc.h"

#include "shared/driver_status.h"
#include "wavedrv/driver_enable.h"
#include "wavedrv/driver_messages.h"

namespace zel44::wavedrv {

LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2) {
  switch (message) {
    case DRV_LOAD:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_FREE:
    case DRV_CONFIGURE:
      // Nothing is opened at these steps; kernel handles come with DRV_ENABLE.
      return 1;
    case DRV_ENABLE:
      return DriverEnable();
    case DRV_DISABLE:
      return DriverDisable();
    case DRV_QUERYCONFIGURE:
      return 0;  // no configuration dialog
    case DRVU_GETVERSION:
    case DRVU_GETSTATUS:
    case DRVU_RECONFIGURABLE:
    case DRVU_GETCONFIG:
    case DRVU_SETCONFIG:
      return DriverMessage(message, lParam1);
    default:
      return DefDriverProc(driver_id, driver, message, lParam1, lParam2);
  }
}

}  // namespace zel44::wavedrv
