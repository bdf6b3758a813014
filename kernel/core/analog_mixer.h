#pragma once
// The analog mixer: playback volume and mute, input source and gain, and the
// input monitor of each of the eight analog channels, written into the four
// codecs through the parameter port and kept in the card's registry key.
//
// A device of the analog group addresses the pair of its index p, channels 2p
// and 2p+1, whichever its direction. A stereo word carries the first
// channel's 16-bit value in its low half and the second channel's in the high
// half. The S/PDIF group has no mixer: a request on one of its devices, or on a
// group without a mixer block, changes nothing and answers 0.
//
// Every routine runs at passive level under the driver mutex (requests, the
// record start and stop) or in the card's start-up; none takes a lock.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "kernel/core/volume_block.h"
#include "shared/status.h"

namespace zel44::core {

// Control primitives, on the group whose card's parameter port is written.
void SetControlValue(GroupStruc* group, MixerControl* control, std::uint16_t value);
std::uint16_t GetControlValue(const MixerControl* control);
void SetControlMute(GroupStruc* group, MixerControl* control, std::uint16_t state);
std::uint16_t GetControlMute(const MixerControl* control);
// Mutes each playback channel of the output's pair whose half of the word is
// non-zero and unmutes the other.
void ApplyOutMute(DevStruc* output, std::uint32_t stereo);
// Routes the channel to line (0), microphone (1) or CD (2, channels 3 and 4
// only); anything else is ignored. The old source's monitor is silenced in the
// codec while its stored state stays, the new one's takes its stored state.
void SetInputSource(GroupStruc* group, std::uint32_t channel, std::uint32_t source);

// The requests of the analog wave devices. A get writes one stereo word.
void outGetVolume(DevStruc* device, std::uint32_t* out);
void outSetVolume(DevStruc* device, std::uint32_t value);
void outGetMute(DevStruc* device, std::uint32_t* out);
void outSetMute(DevStruc* device, std::uint32_t value);
void outGetRouting(DevStruc* device, std::uint32_t* out);
Status outSetRouting(DevStruc* device, std::uint32_t value);  // always ERR_IO: outputs have no routing
void monGetVolume(DevStruc* device, std::uint32_t* out);
void monSetVolume(DevStruc* device, std::uint32_t value);
void monGetMute(DevStruc* device, std::uint32_t* out);
// Switches the monitors of the pair's selected sources: a non-zero half mutes
// that channel's monitor. The request passes automatic 0; the record start
// passes 0 with automatic 1, the record stop and the input reset 0x00010001
// with automatic 1. Acts through the input device's MonitorMode: 0 never, 1
// always, any other mode only when automatic is 0 (so never on an output).
void monSetMute(DevStruc* device, std::uint32_t value, std::uint32_t automatic);
void inpGetVolume(DevStruc* device, std::uint32_t* out);
void inpSetVolume(DevStruc* device, std::uint32_t value);
void inpGetMute(DevStruc* device, std::uint32_t* out);  // no input mute: 0
void inpSetMute(DevStruc* device, std::uint32_t value);
void inpGetRouting(DevStruc* device, std::uint32_t* out);  // a TInputRouting word
void inpSetRouting(DevStruc* device, std::uint32_t value);

// Loads every mixer value of the card's registry key (a missing value keeps
// what the block holds) and writes them all into the codecs. Called after the
// codec initialisation of the analog group's start.
void InitVolume(GroupStruc* group);
// Writes every value into the codecs again, after any codec initialisation.
void RefreshVolumes(GroupStruc* group);
// Stores every mixer value in the card's registry key; nothing for a group
// without a mixer block.
void SaveVolumeConfiguration(GroupStruc* group);

}  // namespace zel44::core
