#include "wavedrv/driver_messages.h"

#include <cstring>

#include "shared/card_config.h"
#include "shared/driver_status.h"
#include "wavedrv/device_io.h"
#include "wavedrv/driver_enable.h"
#include "wavedrv/kernel_link.h"

namespace zel44::wavedrv {

namespace {

LRESULT get_version(std::uint32_t& out) {
  std::uint16_t version = 0;
  if (!sys_get_version(version)) return 0;
  out = version;
  return 1;
}

LRESULT get_status(TDriverStatus& out) {
  if (!ControlDeviceValid()) {
    // Without a control device the library's own failure, when there was one, is
    // still what the caller needs to see; the card words stay as the caller filled them.
    out.Library = InitStatus < 0 ? InitStatus : ERR_NOT_LOADED;
    return 1;
  }
  sys_get_card_status(out);
  out.Library = InitStatus;
  return 1;
}

LRESULT reconfigurable(std::uint32_t& out) {
  std::uint32_t answer = 0;
  if (!sys_reconfigurable(answer)) return 0;
  out = answer;
  return 1;
}

LRESULT get_config(TCardConfigArray& out) {
  if (!sys_get_config(ConfigCopy)) return 0;
  std::memcpy(&out, &ConfigCopy, sizeof ConfigCopy);
  return 1;
}

LRESULT set_config(const TCardConfigArray& in) {
  TCardConfigArray config;
  std::memcpy(&config, &in, sizeof config);
  // The copy follows only what the kernel took: the open path reads its switches.
  if (!sys_set_config(config)) return 0;
  ConfigCopy = config;
  return 1;
}

}  // namespace

LRESULT DriverMessage(UINT message, LPARAM lParam1) {
  void* buffer = reinterpret_cast<void*>(lParam1);
  if (buffer == nullptr) return 0;
  if (message == DRVU_GETSTATUS) return get_status(*static_cast<TDriverStatus*>(buffer));
  if (!ControlDeviceValid()) return 0;
  if (message == DRVU_GETVERSION) return get_version(*static_cast<std::uint32_t*>(buffer));
  // A kernel of another version has a configuration of unknown layout: nothing of it is
  // exchanged.
  if (InitStatus == ERR_VERSION) return 0;
  switch (message) {
    case DRVU_RECONFIGURABLE:
      return reconfigurable(*static_cast<std::uint32_t*>(buffer));
    case DRVU_GETCONFIG:
      return get_config(*static_cast<TCardConfigArray*>(buffer));
    case DRVU_SETCONFIG:
      return set_config(*static_cast<const TCardConfigArray*>(buffer));
    default:
      return 0;
  }
}

}  // namespace zel44::wavedrv
