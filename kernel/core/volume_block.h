#pragma once
// The analog group's mixer block: a shadow of every codec register the mixer
// touches, one control per adjustable field, one holder per stored value, and
// the tables that find them by channel and source.
//
// Each analog pair has its own codec, selected by a port offset of the
// parameter port; the first channel of a pair uses the even register of each
// register pair, the second channel the odd one. Channels are 0 to 7 here and
// 1 to 8 in the value names.
//
// The block is plain zero-filled memory with references into itself; it is
// built once by InitVolumeStructs and freed with the analog group. It has no
// lock: every caller runs under the driver mutex or in the card's start-up.
#include <cstdint>

#include "kernel/core/kernel_strings.h"
#include "shared/input_routing.h"

namespace zel44::core {

struct GroupStruc;

inline constexpr int kMixerChannels = 8;
inline constexpr int kMixerPairs = 4;
inline constexpr int kMixerSources = 3;  // line, microphone, CD
inline constexpr int kCodecRegs = 34;
inline constexpr int kMixerControls = 34;
inline constexpr int kMixerValues = 44;
inline constexpr std::size_t kMixerNameMax = 32;

// Port offsets of the four codecs (pairs 0 to 3); each clears one of the
// address bits 4 to 7; offset 0 (kAllCodecs) clears all four and reaches every
// codec.
inline constexpr std::uint16_t kCodecPortOffset[kMixerPairs] = {0xE0, 0xD0, 0xB0, 0x70};

// Codec registers of the mixer (first channel; the second channel is + 1).
inline constexpr std::uint8_t kRegSource = 0x00;       // bits 7-4 source image, 3-0 input gain
inline constexpr std::uint8_t kRegCdMonitor = 0x02;    // codec 0xD0 only: bit 7 mute, 4-0 attenuation
inline constexpr std::uint8_t kRegPlayback = 0x06;     // bit 7 mute, 5-0 attenuation
inline constexpr std::uint8_t kRegMicMonitor = 0x10;   // bits 5-1 attenuation; 0x11 bits 7/6 switch on
inline constexpr std::uint8_t kRegLineMonitor = 0x12;  // bit 7 mute, 4-0 attenuation

// Bits 7-4 of the source register for each source.
inline constexpr std::uint8_t kSourceImage[kMixerSources] = {0x00, 0xA0, 0x40};

// The CD source exists on channels 3 and 4 (2 and 3 counted from 0).
constexpr bool channel_has_cd(std::uint32_t channel) { return channel == 2 || channel == 3; }
constexpr bool source_valid_for(std::uint32_t channel, std::uint32_t source) {
  return source < 2 || (source == 2 && channel_has_cd(channel));
}

// Shadow of one codec register.
struct CodecReg {
  std::uint8_t index;
  std::uint8_t value;  // the last value written or about to be written
  std::uint16_t port_offset;
};

// One stored value: what it contributes to its register, its registry name and,
// for the controls that have one, its mute.
struct MixerValue {
  std::uint8_t image;  // for the gains, bits outside the gain field hold the source image
  std::uint16_t value;
  ShortString<kMixerNameMax> value_name;
  std::uint8_t mute_image;  // 0 or the control's mute mask
  std::uint16_t mute_state;  // 1 = muted
  ShortString<kMixerNameMax> mute_name;  // empty for the gains
};

// One adjustable field: ((value XOR xor) >> shift) AND mask, on 16 bits.
struct MixerControl {
  CodecReg* reg;
  std::uint8_t mask;
  std::uint16_t xor_value;
  std::uint8_t shift;
  CodecReg* mute_reg;  // null: the field has no mute
  std::uint8_t mute_mask;
  std::uint16_t mute_inverted;  // 1: the bit set means the path is on
  // For a gain control, the holder of the channel's selected source, set by the
  // source selection; null until the first one.
  MixerValue* holder;
};

struct RoutingEntry {
  std::uint8_t source;  // 0 line, 1 microphone, 2 CD
  ShortString<kMixerNameMax> value_name;  // "Routing" and the channel from 0
};

struct VolumeBlock {
  CodecReg regs[kCodecRegs];
  // 8 gains, 8 playback, 8 microphone monitors, 8 line monitors, 2 CD monitors,
  // each kind in channel order.
  MixerControl controls[kMixerControls];
  MixerValue values[kMixerValues];
  // Every holder in the order in which the values are loaded and stored.
  MixerValue* value_list[kMixerValues];
  MixerControl* playback_controls[kMixerChannels];
  MixerControl* gain_controls[kMixerChannels];
  // By channel and source: the source's gain holder and its monitor control;
  // null for CD on channels that have none.
  MixerValue* source_values[kMixerChannels][kMixerSources];
  MixerControl* monitor_controls[kMixerChannels][kMixerSources];
  RoutingEntry routing[kMixerChannels];
  CodecReg* source_regs[kMixerChannels];  // the channel's register 0x00 or 0x01
};

// Builds the zero-filled block of the analog group (group->volume_block) with
// the registers' initial shadows, the controls, the holders with their names
// and defaults, the lists and tables, and every channel routed to line.
// Nothing reaches the codecs.
void InitVolumeStructs(GroupStruc* group);

}  // namespace zel44::core
