#pragma once
// The constant tables from which PasInit builds every card.
#include <cstdint>

#include "kernel/core/card_model.h"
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
    // Analog: positions in bits 31-24 (play) and 23-16 (record), steps of 8 frames.
    {1, 2, 4000, 48000, 2, 2, {0x00FF0000, 0, 13}, {0xFF000000, 0, 21}, 1,
     {anlg_InitGroup, anlg_ReInitGroup, anlg_EnablePlay, anlg_DisablePlay, anlg_EnableRecord, anlg_DisableRecord,
      anlg_EnableRecAndPlay, anlg_DisableRecAndPlay},
     {anlg_ResetDevGroup, anlg_ResetInpDevs, anlg_ResetOutDevs},
     Copy16BitStereo_To16BitStereo, Copy16BitStereo_From16BitStereo, Copy16BitStereo_To16BitStereo},
    // S/PDIF: positions in bits 15-8 (play) and 7-0 (record), steps of 4 frames.
    {1, 3, 32000, 48000, 4, 2, {0x000000FF, 2, 0}, {0x0000FF00, 0, 6}, 0,
     {dig_InitGroup, dig_ReInitGroup, dig_EnablePlay, dig_DisablePlay, dig_EnableRecord, dig_DisableRecord,
      dig_EnableRecAndPlay, dig_DisableRecAndPlay},
     {dig_ResetDevGroup, dig_ResetInpDevs, dig_ResetOutDevs},
     // The rings' words as they are: 64 bytes a burst are 16 words in both
     // layouts, so the analog word copy serves the S/PDIF rings too.
     Copy16BitStereo_To32BitStereo, Copy16BitStereo_From32BitStereo, Copy16BitStereo_To16BitStereo},
};

// One row per clock source, copied into the ClockSourceStruc.
struct ClockSourceCapsRow {
  std::uint32_t id;
  const char* name;
  std::uint32_t rate_count;
  std::uint32_t rate_list[8];
  std::uint32_t min_rate;
  std::uint32_t max_rate;
  std::uint32_t continuous;
  // The sources' rate handlers (group_handlers.h); no source of this card
  // measures its rate.
  SetRateHandler set_rate;
  RateMeasure measure_rate;
};

inline constexpr ClockSourceCapsRow ClockSourceCaps[kCardClockSources] = {
    {0, "Internal", 0, {}, 4000, 58000, 1, anlg_SetRate, nullptr},
    {1, "Internal", 3, {32000, 44100, 48000}, 0, 0, 0, dig_SetRate, nullptr},
    {2, "Digital Input", 3, {32000, 44100, 48000}, 0, 0, 0, dig_SetRate, nullptr},
};

// Register descriptors: {register number, window number, offset in the window}.
struct RegCapsRow {
  std::uint32_t register_number;
  std::uint32_t window;
  std::uint32_t offset;
};
// Descriptor 0 is the control register at offset 4 of the FPGA window.
inline constexpr RegCapsRow RegCaps[kRegisterDescriptors] = {{0, 3, 4}};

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

// Offset of a device's 8 KB ring in card memory.
constexpr std::uint32_t RingOffset(std::uint32_t group, std::uint8_t direction, std::uint32_t index) {
  if (group == kGroupAnalog) {
    return (direction == kDirectionOutput ? 0x0000u : 0x8000u) + index * 0x2000u;
  }
  return direction == kDirectionOutput ? 0x10000u : 0x18000u;
}

}  // namespace zel44::core
