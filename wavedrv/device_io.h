#pragma once
// The device-control requests the library sends to the kernel, on the caller's
// thread and without an OVERLAPPED record: the kernel completes each of them before
// it returns.
//
// The rules every sender keeps:
// - On an invalid handle, and on the record of a card that is not open, nothing is
//   sent and the sender fails.
// - A request that fails writes nothing into the caller's memory (what the kernel did
//   not write is never handed on); the sender reports the failure.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "shared/card_config.h"
#include "shared/driver_status.h"
#include "shared/status.h"
#include "shared/token.h"
#include "shared/wave_open.h"
#include "wavedrv/device_table.h"

namespace zel44::wavedrv {

// True only when the handle is valid and the request succeeded. The byte count the
// system returns is not used.
bool IoctlIn(HANDLE handle, DWORD code, const void* input, DWORD input_size);
bool IoctlOut(HANDLE handle, DWORD code, void* output, DWORD output_size);
bool IoctlInOut(HANDLE handle, DWORD code, const void* input, DWORD input_size, void* output, DWORD output_size);

// ---- the control device (ControlHandle)
bool sys_get_version(std::uint16_t& version);
// Words 1 to 4 are the kernel's; it writes word 0 as 0.
bool sys_get_card_status(TDriverStatus& status);
bool sys_reconfigurable(std::uint32_t& answer);
bool sys_get_config(TCardConfigArray& config);
bool sys_set_config(const TCardConfigArray& config);

// ---- a wave device's record
// The kernel's verdict on the format; 0 when the request itself fails.
Status wio_check_format(const TWaveDevice& device, const TWaveOpenFormat& format);
// Into the record's name.
bool wio_get_name(TWaveDevice& device);
// The same on a handle of its own: the walk names each device it has just opened,
// before its card counts as open.
bool read_kernel_name(HANDLE handle, TShortString& name);
// The caller's capability buffer with the caller's size; the kernel writes up to 84 bytes.
bool wio_get_devcaps(const TWaveDevice& device, void* caps, DWORD size);
// Non-zero when the device's queue holds no buffer.
bool wio_queue_empty(const TWaveDevice& device, std::uint32_t& empty);
bool wio_get_pos(const TWaveDevice& device, std::uint32_t& frames);
// 16.16; pitch control is supported when it is non-zero.
bool wio_get_pitch(const TWaveDevice& device, std::uint32_t& pitch);
bool wio_set_pitch(const TWaveDevice& device, std::uint32_t pitch, Status& result);
// Peak left and peak right since the previous read.
bool wio_get_level(const TWaveDevice& device, Token32 level_handle, std::uint32_t (&peaks)[2]);
// The handle goes to the caller's variable only when the request succeeded.
bool wio_enable_level(const TWaveDevice& device, Token32& level_handle, Status& result);
// The caller's handle becomes 0 once the kernel has released it.
bool wio_disable_level(const TWaveDevice& device, Token32& level_handle);
bool wio_get_rate(const TWaveDevice& device, std::uint32_t& rate);
bool wio_get_format(const TWaveDevice& device, std::uint32_t& format);
bool wio_set_format(const TWaveDevice& device, std::uint32_t format);

// ---- the mixer (served for analog devices only). Stereo values: left in the low,
// right in the high 16 bits.
bool out_get_volume(const TWaveDevice& device, std::uint32_t& value);
bool out_get_mute(const TWaveDevice& device, std::uint32_t& value);
bool out_get_routing(const TWaveDevice& device, std::uint32_t& value);
bool mon_get_volume(const TWaveDevice& device, std::uint32_t& value);
bool mon_get_mute(const TWaveDevice& device, std::uint32_t& value);
bool inp_get_volume(const TWaveDevice& device, std::uint32_t& value);
bool inp_get_routing(const TWaveDevice& device, std::uint32_t& value);
bool inp_get_mute(const TWaveDevice& device, std::uint32_t& value);
bool out_set_volume(const TWaveDevice& device, std::uint32_t value);
bool out_set_mute(const TWaveDevice& device, std::uint32_t value);
bool mon_set_volume(const TWaveDevice& device, std::uint32_t value);
bool mon_set_mute(const TWaveDevice& device, std::uint32_t value);
bool inp_set_volume(const TWaveDevice& device, std::uint32_t value);
bool inp_set_routing(const TWaveDevice& device, std::uint32_t value);
bool inp_set_mute(const TWaveDevice& device, std::uint32_t value);
bool out_set_routing(const TWaveDevice& device, std::uint32_t value, Status& result);

}  // namespace zel44::wavedrv
