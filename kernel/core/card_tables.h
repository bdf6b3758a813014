#pragma once
// The constant tables from which PasInit builds every card.
#include <cstdint>

#include "kernel/core/card_model.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/group_handlers.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/sample_converters.h"
#include "shared/dev_caps.h"

namespace zel44::core {

// One row per channel group, copied into the GroupStruc.
struct KrnlGroupCapsRow {
  std::uint32_t min_bytes_per_sample;
  std::uint32_t max_bytes_per_sample;
  std::uint32_t min_rate;
  std::uint32_t max_rate;
  std::uint32_t card_bytes_per_sample;
  std::uint32_t card_channels;
  CounterDesc record_counter;
  CounterDesc play_counter;
  std::uint32_t dc_removal_allowed;  // inputs get a DcState; the configuration's RemoveDc takes effect
  // The group's hardware routines (group_handlers.h).
  GroupHandlerTable handlers;
  GroupResetTable reset_handlers;
  SampleConverter silence_writer;
  SampleConverter meter_reader;
  SampleConverter ring_word_writer;
};

inline constexpr KrnlGroupCapsRow KrnlGroupCaps[kCardGroups] = {
    {
        .min_bytes_per_sample = 1,
        .max_bytes_per_sample = 2,
        .min_rate = 4000,
        .max_rate = 48000,
        .card_bytes_per_sample = 2,
        .card_channels = 2,
        // Positions in bits 23-16 (record) and 31-24 (play), steps of 8 frames.
        .record_counter = {.mask = 0x00FF0000, .left_shift = 0, .right_shift = 13},
        .play_counter = {.mask = 0xFF000000, .left_shift = 0, .right_shift = 21},
        .dc_removal_allowed = 1,
        .handlers = {.InitGroup = anlg_InitGroup,
                     .ReInitGroup = anlg_ReInitGroup,
                     .EnablePlay = anlg_EnablePlay,
                     .DisablePlay = anlg_DisablePlay,
                     .EnableRecord = anlg_EnableRecord,
                     .DisableRecord = anlg_DisableRecord,
                     .EnableRecAndPlay = anlg_EnableRecAndPlay,
                     .DisableRecAndPlay = anlg_DisableRecAndPlay},
        .reset_handlers = {.ResetDevGroup = anlg_ResetDevGroup,
                           .ResetInpDevs = anlg_ResetInpDevs,
                           .ResetOutDevs = anlg_ResetOutDevs},
        .silence_writer = Copy16BitStereo_To16BitStereo,
        .meter_reader = Copy16BitStereo_From16BitStereo,
        .ring_word_writer = Copy16BitStereo_To16BitStereo,
    },
    {
        .min_bytes_per_sample = 1,
        .max_bytes_per_sample = 3,
        .min_rate = 32000,
        .max_rate = 48000,
        .card_bytes_per_sample = 4,
        .card_channels = 2,
        // Positions in bits 7-0 (record) and 15-8 (play), steps of 4 frames.
        .record_counter = {.mask = 0x000000FF, .left_shift = 2, .right_shift = 0},
        .play_counter = {.mask = 0x0000FF00, .left_shift = 0, .right_shift = 6},
        .dc_removal_allowed = 0,
        .handlers = {.InitGroup = dig_InitGroup,
                     .ReInitGroup = dig_ReInitGroup,
                     .EnablePlay = dig_EnablePlay,
                     .DisablePlay = dig_DisablePlay,
                     .EnableRecord = dig_EnableRecord,
                     .DisableRecord = dig_DisableRecord,
                     .EnableRecAndPlay = dig_EnableRecAndPlay,
                     .DisableRecAndPlay = dig_DisableRecAndPlay},
        .reset_handlers = {.ResetDevGroup = dig_ResetDevGroup,
                           .ResetInpDevs = dig_ResetInpDevs,
                           .ResetOutDevs = dig_ResetOutDevs},
        .silence_writer = Copy16BitStereo_To32BitStereo,
        .meter_reader = Copy16BitStereo_From32BitStereo,
        // The rings' words as they are: 64 bytes a burst are 16 words in both
        // layouts, so the analog word copy serves the S/PDIF rings too.
        .ring_word_writer = Copy16BitStereo_To16BitStereo,
    },
};

// One row per clock source, copied into the ClockSourceStruc.
struct ClockSourceCapsRow {
  std::uint32_t id;
  const char* name;
  std::uint32_t rate_count;
  std::uint32_t rate_list[kMaxSourceRates];
  std::uint32_t min_rate;
  std::uint32_t max_rate;
  std::uint32_t continuous;
  // The sources' rate handlers (group_handlers.h); no source of this card
  // measures its rate.
  SetRateHandler set_rate;
  RateMeasure measure_rate;
};

inline constexpr ClockSourceCapsRow ClockSourceCaps[kCardClockSources] = {
    {.id = 0,
     .name = "Internal",
     .rate_count = 0,
     .rate_list = {},
     .min_rate = 4000,
     .max_rate = 58000,
     .continuous = 1,
     .set_rate = anlg_SetRate,
     .measure_rate = nullptr},
    {.id = 1,
     .name = "Internal",
     .rate_count = 3,
     .rate_list = {32000, 44100, 48000},
     .min_rate = 0,
     .max_rate = 0,
     .continuous = 0,
     .set_rate = dig_SetRate,
     .measure_rate = nullptr},
    {.id = 2,
     .name = "Digital Input",
     .rate_count = 3,
     .rate_list = {32000, 44100, 48000},
     .min_rate = 0,
     .max_rate = 0,
     .continuous = 0,
     .set_rate = dig_SetRate,
     .measure_rate = nullptr},
};

// Register descriptors.
struct RegCapsRow {
  std::uint32_t register_number;
  std::uint32_t window;
  std::uint32_t offset;  // in the window
};
// Descriptor 0 is the control register of the FPGA window.
inline constexpr RegCapsRow RegCaps[kRegisterDescriptors] = {
    {.register_number = 0, .window = kFpgaWindow, .offset = kControlRegister},
};

// Appended to the S/PDIF device names of card n (n = 1 to 3).
inline constexpr ShortString<3> Roemisch[4] = {
    {{1, 'I'}},
    {{2, 'I', 'I'}},
    {{3, 'I', 'I', 'I'}},
    {{2, 'I', 'V'}},
};

// The S/PDIF bitstreams: record, and playback (also every card's first one).
inline constexpr char16_t drecRbt[kBitstreamNameUnits] = u"Zel44dr.rbt";
inline constexpr char16_t dplayRbt[kBitstreamNameUnits] = u"Zel44dp.rbt";

// Where the rings lie in card memory: the four analog outputs' rings one
// after the other from 0, the four analog inputs' after them, then the S/PDIF
// output's; on both sides the input rings lie as far after the output rings.
inline constexpr std::uint32_t kAnalogOutputRings = 0x0000;
inline constexpr std::uint32_t kAnalogInputRings = kAnalogOutputRings + kMaxGroupDevices * kRingBytes;
inline constexpr std::uint32_t kSpdifOutputRing = kAnalogInputRings + kMaxGroupDevices * kRingBytes;
inline constexpr std::uint32_t kSpdifInputRing = kSpdifOutputRing + (kAnalogInputRings - kAnalogOutputRings);
static_assert(kAnalogInputRings == 0x8000 && kSpdifOutputRing == 0x10000 && kSpdifInputRing == 0x18000);

// Offset of a device's 8 KB ring in card memory.
constexpr std::uint32_t ring_offset(std::uint32_t group, std::uint8_t direction, std::uint32_t index) {
  if (group == kGroupAnalog) {
    return (direction == kDirectionOutput ? kAnalogOutputRings : kAnalogInputRings) + index * kRingBytes;
  }
  return direction == kDirectionOutput ? kSpdifOutputRing : kSpdifInputRing;
}

}  // namespace zel44::core
