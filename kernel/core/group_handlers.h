#pragma once
// The hardware side of the two channel groups: the handler tables through
// which the group layer starts, pauses and resets play and record without
// knowing which group it drives, the codec initialisation, the clock sources'
// rate handlers, and the empty hardware hooks of the clock and format layer.
//
// The analog group drives its four codecs through the parameter port (always
// at offset 0, all codecs at once); the S/PDIF group drives the run bits of the
// control register. Every control-register change is new value := current
// value with those bits changed, then the synchronised write.
//
// All of this runs under the driver mutex at passive level, except that the
// group layer calls the Enable, Disable and reset handlers also while holding
// the group's spin lock. InitCodec sleeps, so it runs only from InitGroup and
// ReInitGroup.
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

// Both analog positions run, then the codecs' start-up sequence with its
// 500 ms wait before the last write.
void InitCodec(GroupStruc* group);

void anlg_InitGroup(GroupStruc* group);
void anlg_ReInitGroup(GroupStruc* group);
void anlg_EnablePlay(GroupStruc* group);
void anlg_DisablePlay(GroupStruc* group);
void anlg_EnableRecord(GroupStruc* group);
void anlg_DisableRecord(GroupStruc* group);
void anlg_EnableRecAndPlay(GroupStruc* group);
void anlg_DisableRecAndPlay(GroupStruc* group);
void anlg_ResetDevGroup(GroupStruc* group);
void anlg_ResetInpDevs(GroupStruc* group);
void anlg_ResetOutDevs(GroupStruc* group);

void dig_InitGroup(GroupStruc* group);
void dig_ReInitGroup(GroupStruc* group);
void dig_EnablePlay(GroupStruc* group);
void dig_DisablePlay(GroupStruc* group);
void dig_EnableRecord(GroupStruc* group);
void dig_DisableRecord(GroupStruc* group);
void dig_EnableRecAndPlay(GroupStruc* group);
void dig_DisableRecAndPlay(GroupStruc* group);
void dig_ResetDevGroup(GroupStruc* group);
void dig_ResetInpDevs(GroupStruc* group);
void dig_ResetOutDevs(GroupStruc* group);

// 1 when the programmed rate changed, else 0. The analog source writes the
// rate to the codecs; the S/PDIF sources (1 and 2, the same three control
// bits) write the rate code unless the source is synced, and keep the
// register's code for a rate without one.
std::int32_t anlg_SetRate(ClockSourceStruc* source, std::uint32_t rate);
std::int32_t dig_SetRate(ClockSourceStruc* source, std::uint32_t rate);

// True when starting the group's engine of this direction restarts its
// hardware position at 0 (the engine's run bit rises): the S/PDIF engines,
// which start and stop by their run bits, while the bit is clear. The analog
// engines start and stop through the codecs and keep their positions; only
// their synchronised start of both restarts them.
bool start_restarts_position(GroupStruc* group, std::uint8_t direction);
bool sync_start_restarts_play(GroupStruc* group);
bool sync_start_restarts_record(GroupStruc* group);

// Writes the control register again from its shadow: after an FPGA load the
// register has lost the rate code and the run bits.
void hws_RefreshControl(CardStruc* card);

// Hooks of the clock and format layer that this card does not need.
void hws_SetClockRouting(CardStruc* card);
void hws_InitClockSources(CardStruc* card);
std::uint32_t hws_GetFormat(DevStruc* device);
void hws_SetFormat(DevStruc* device);
// After the bridge reset; nothing to do on this card.
void hws_InitPciController(CardStruc* card);

}  // namespace zel44::core
