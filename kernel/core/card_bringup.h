#pragma once
// Card bring-up: the FPGA load from a bitstream file, the card memory test
// and clear, the groups' activation and initialisation, the interrupt check;
// and the switch between the two S/PDIF bitstreams ("Zel44dp.rbt" plays,
// "Zel44dr.rbt" records), refused while the other S/PDIF direction is open or
// any group of the card is busy. Also the empty hardware hooks of the logic
// layer.
//
// Everything here runs at passive level: bring-up in the driver's load before
// the card's interrupt is connected, switches under the driver mutex from
// requests. The waits use kwSleep. While a switch runs, both groups are
// inactive, so the DPC's transfer passes leave the card alone.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "shared/status.h"

namespace zel44::core {

// Loads the card's bitstream, tests and clears the card memory, activates and
// initialises both groups: 1, or ERR_NO_CARD, the bitstream load's code, or
// ERR_CARD_MEMORY. An operational card: 1, nothing done.
Status EnableCard(CardStruc* card);
// Nothing to do on this card.
void DisableCard(CardStruc* card);
// 1 when the card's interrupt count moved within 15 ms, else 0. The caller has
// connected and enabled the interrupt.
std::uint32_t CheckInterrupt(CardStruc* card);

// Switches the card to the named bitstream (12 UTF-16 units; an empty name asks
// for nothing): 1, ERR_BUSY, or the bitstream load's code.
Status ChangeRbt(CardStruc* card, const char16_t* name);

// Before a device is used: the S/PDIF devices need their own bitstream. 1,
// ERR_SPDIF_DIRECTION while the other S/PDIF direction is open, or ChangeRbt's
// result.
Status hws_EnterDevice(DevStruc* device);
void hws_LeaveDevice(DevStruc* device);
// An S/PDIF output that closes while the S/PDIF input is metered switches back
// to the record bitstream.
void hws_OnClose(DevStruc* device);
void hws_SetGroupsActive(CardStruc* card, std::uint32_t flag);
// The tag handed on to the clock routing as the originator of a change: 0.
std::uint32_t hws_EnterClockChanges(CardStruc* card);
void hws_LeaveClockChanges(CardStruc* card);

// The steps, each under its own name.
void ResetFpga(CardStruc* card);
void ShiftRbtText(CardStruc* card, const std::uint8_t* text, std::uint32_t length);
std::uint32_t FpgaReady(CardStruc* card);
std::uint32_t WaitFpgaReady(CardStruc* card);
// 1, the file's read error (nothing touched), or ERR_FPGA.
Status LoadRbt(CardStruc* card, const char16_t* name);
std::uint32_t TestCardMemory(CardStruc* card);
void ClearCardMemory(CardStruc* card);
void InitGroups(CardStruc* card);
void ReInitGroups(CardStruc* card);
bool SameRbtName(const char16_t* a, const char16_t* b);

// The memory test's pattern: word i of every 1 KB block.
constexpr std::uint32_t memory_pattern_word(std::uint32_t i) { return i + (255 - i) * 0x100 + i * 0x10000; }

}  // namespace zel44::core
