#pragma once
// Play and record control of a channel group: the state machines of the
// group's play engine and record engine, the open and close routines of its
// devices, the reference counts that keep the record engine running for level
// meters, and the hardware position counters.
//
// Every group runs one play engine and one record engine for all of its
// devices. The operations here change the group's marks and counts and drive
// the engines through the group's handler tables; the wave entry points decide
// when they run.
//
// Levels: everything runs at passive level under the driver mutex (some of it
// inside the group's spin lock, taken by the caller), except the counter reads,
// which the DPC also makes (card_registers.h). The marks are plain words; the transfer pass reads
// them under the group lock (record side) or the devices' transfer locks (play
// side). The record-side operations (inpStartPrepare, inpStart, inpStop,
// inpReset, inpoutStart, inpoutReset, inpStopLeveling, LatchRecordPos,
// advance_record_position) move what the record pass moves and run under the
// group lock, which the caller holds; inpOpen, inpEnableLeveling and
// inpDisableLeveling take it themselves. A stop of the play engine (outPause,
// outReset, inpoutReset) returns only once no play pass is under way, so that
// what follows it may rewind the outputs and the base.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "shared/status.h"
#include "shared/wave_open.h"

namespace zel44::core {

// Frames the device has played or recorded since its last reset: the position
// of the last transfer pass, and for a running device that is not paused or
// stopped the frames the hardware moved on since then. Any level; it takes the
// lock that the transfer pass holds while it moves the position and its base.
std::uint32_t GetPos(DevStruc* device);

// Play engine.
void outStartPrepare(GroupStruc* group);
void outStart(GroupStruc* group);
void outPause(GroupStruc* group);
void outReset(GroupStruc* group);

// Record engine.
void inpStartPrepare(GroupStruc* group);
void inpStartUnPrepare(GroupStruc* group);
void inpStart(GroupStruc* group);
void inpStop(GroupStruc* group);
void inpReset(GroupStruc* group);

// Both engines together, starting on the same sample.
void inpoutStart(GroupStruc* group);
void inpoutReset(GroupStruc* group);

// Level meters. Input meters need the record engine even while no client
// records; output meters need nothing from the hardware.
// 1, or the failure of entering the group's first input for metering (the
// count and the engine then stay as they were).
Status inpEnableLeveling(GroupStruc* group);
void inpDisableLeveling(GroupStruc* group);
void inpStopLeveling(GroupStruc* group);
void inpRestartLeveling(GroupStruc* group);
void outEnableLeveling(GroupStruc* group);
void outDisableLeveling(GroupStruc* group);

// Frames recorded since the group's record position.
std::uint32_t inpSamplesToCurrentPos(GroupStruc* group);
// Advances the record position and every running input to the record counter.
void LatchRecordPos(GroupStruc* group);
// Moves the record position on by `frames`; the frames up to there are
// counted, so the base the next pass counts from moves with it.
void advance_record_position(GroupStruc* group, std::uint32_t frames);

// The output's ring bookkeeping back to its start: nothing written, the whole
// ring to be filled. The caller holds the output's transfer lock.
void out_rewind_ring(DevStruc* device);

// The open and close routines of the devices.
void outOpen(DevStruc* device, const TWaveOpenFormat* format);
void outClose(DevStruc* device);
void inpOpen(DevStruc* device, const TWaveOpenFormat* format);
void inpClose(DevStruc* device);
// Moves what the ring still owes into the input's current buffer and hands
// that buffer back when it holds data; the transfer count becomes 0.
void inpReturnCurrentBlock(DevStruc* device);

}  // namespace zel44::core
