#pragma once
// The core's entry points for one wave device: format check and open, close,
// the playback controls (write, pause, restart, reset), the record controls
// (add, start, stop, reset), the pitch of the device's clock source, the
// sixteen level-meter slots and the capability record.
//
// The request dispatch calls them with the addressed device, one request at a
// time under the driver mutex, at passive level, while the card's DPC may run
// at any moment on the same records. They keep the device's marks (open,
// running, paused or stopped, pitched) and decide when the group operations
// run; in the group's synchronised modes, and across cards joined by CardSync,
// they act on the whole group and on the same group of every joined card.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "shared/status.h"
#include "shared/wave_open.h"

namespace zel44::core {

// 1 when the rate lies within the group's range and the device's clock source
// takes it, else 0.
std::uint32_t WIO_CheckSampleRate(DevStruc* device, std::uint32_t rate);
// 1 when the format can be opened on the device (a control-only format always
// can), else 0.
std::uint32_t WIO_CheckFormat(DevStruc* device, const TWaveOpenFormat* format);
// Copies min(length, 84) bytes of the device's capability record; nothing for
// a null destination.
void WIO_GetDevCaps(DevStruc* device, void* destination, std::uint32_t length);

// 1, a rate warning with the device open, or a status with the device closed
// (among them ERR_FPGA while a failed bitstream switch leaves the card's groups
// inactive). The rate the device runs at (or, for a rate conflict, the rate its
// source runs at) goes to *rate_out.
Status WIO_Open(DevStruc* device, const TWaveOpenFormat* format, std::uint32_t* rate_out);
// 1, or ERR_BUSY while buffers are queued (the device stays open).
Status WIO_Close(DevStruc* device, std::int32_t control_only);
void WIO_Reset(DevStruc* device);

// `queue_was_empty`: non-zero when the device's queue was empty before the
// buffer just queued.
void WO_Write(DevStruc* device, std::uint32_t queue_was_empty);
void WO_Pause(DevStruc* device);
void WO_Restart(DevStruc* device);
void WO_Reset(DevStruc* device);

void WI_Add(DevStruc* device);
void WI_Start(DevStruc* device);
void WI_Stop(DevStruc* device);
void WI_Reset(DevStruc* device);

// Runs the output's transfer routine once and fills every output of the group
// that has no data yet with silence.
void PrefillGroup(DevStruc* device);

// Pitch of the device's clock source, 16.16. GetPitch: 1 and the pitch for a
// continuous source, else 0 and 0. SetPitch: 1, or 0 for a source that cannot
// change pitch.
std::uint32_t WIO_GetPitch(DevStruc* device, std::uint32_t* pitch_out);
std::uint32_t WIO_SetPitch(DevStruc* device, std::uint32_t pitch);

// Level slots. Enable: 1 with a handle, ERR_NO_MEMORY with handle 0 when all
// sixteen are taken, or the failure of starting the input meters (handle 0,
// the slot stays free); the slot records `owner` as its holder. Get writes two
// words (peak left, peak right) and clears the slot; a handle that names no
// slot of this device in use gives two zeros. Disable frees the slot; another
// handle does nothing.
Status WIO_EnableLevel(DevStruc* device, std::uint32_t* handle_out, const void* owner = nullptr);
void WIO_GetLevel(DevStruc* device, std::uint32_t handle, std::uint32_t* peaks_out);
void WIO_DisableLevel(DevStruc* device, std::uint32_t handle);
// True when the handle names a slot of this device in use that another holder
// than `owner` enabled: such a slot is not the caller's to read or disable.
bool level_held_by_another(DevStruc* device, std::uint32_t handle, const void* owner);
// Disables every slot of the device that `owner` holds, as WIO_DisableLevel
// does (meter counts, the idle record engine); returns how many.
std::uint32_t disable_levels_of(DevStruc* device, const void* owner);

}  // namespace zel44::core
