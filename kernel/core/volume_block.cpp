#include "kernel/core/volume_block.h"

#include "kernel/core/card_model.h"

namespace zel44::core {
namespace {

// Where each kind of control and holder sits in the block.
constexpr int kGainControls = 0;
constexpr int kPlaybackControls = 8;
constexpr int kMicMonitorControls = 16;
constexpr int kLineMonitorControls = 24;
constexpr int kCdMonitorControls = 32;

// The holders lie in the order of the value list.
constexpr int kMicGainValues = 0;
// Each base is the previous one plus that kind's count: eight per channel kind, two for each CD
// kind, so playback at 36 ends at 43, the last of the 44 holders.
constexpr int kMicMonitorValues = 8;
constexpr int kLineGainValues = 16;
constexpr int kLineMonitorValues = 24;
constexpr int kCdGainValues = 32;
constexpr int kCdMonitorValues = 34;
constexpr int kPlaybackValues = 36;

// Eight registers on every codec, then registers 2 and 3 of the codec at 0xD0.
constexpr std::uint8_t kCodecRegIndex[8] = {0x00, 0x01, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13};
// Parallel to kCodecRegIndex. Register 0x06 starts at 0x80, muted with attenuation 0; 0x12 starts
// at 0x88, muted with attenuation 8; 0x11 starts at 0x10, with both microphone monitor switch bits
// clear.
constexpr std::uint8_t kCodecRegInitial[8] = {0x00, 0x00, 0x80, 0x80, 0x11, 0x10, 0x88, 0x88};
constexpr int kCdRegs = 32;
constexpr std::uint8_t kCdRegInitial = 0x88;
constexpr int kCdCodecPair = 1;

// Default values of the holders.
constexpr std::uint16_t kPlaybackDefault = 0xFFFF;
constexpr std::uint16_t kMicMonitorDefault = 0x4000;
constexpr std::uint16_t kLineMonitorDefault = 48742;

CodecReg* reg(VolumeBlock* b, std::uint32_t channel, std::uint8_t first_channel_index) {
  if (first_channel_index == kRegCdMonitor) {
    return &b->regs[kCdRegs + (channel & 1)];
  }
  const std::uint32_t pair = channel / 2;
  for (int i = 0; i < 8; ++i) {
    if (kCodecRegIndex[i] == first_channel_index + (channel & 1)) {
      return &b->regs[8 * pair + i];
    }
  }
  return nullptr;
}

// "Prefix" n "Suffix", n the channel counted from 1; or prefix alone for the
// CD names, which name the side instead of the channel.
void set_name(ShortString<kMixerNameMax>* name, const std::uint8_t* prefix, std::int32_t number,
              const std::uint8_t* suffix) {
  name->bytes[0] = 0;
  StrCat(name->bytes, name->kMax, prefix);
  if (number >= 0) {
    ShortString<3> digits;
    IntToStr(number, digits.bytes, digits.kMax);
    StrCat(name->bytes, name->kMax, digits.bytes);
  }
  StrCat(name->bytes, name->kMax, suffix);
}

void set_holder(MixerValue* v, std::uint8_t image, std::uint16_t value, const std::uint8_t* prefix, std::int32_t number,
                const std::uint8_t* suffix, const std::uint8_t* mute_suffix) {
  v->image = image;
  v->value = value;
  v->mute_state = 0;
  set_name(&v->value_name, prefix, number, suffix);
  if (mute_suffix != nullptr) {
    set_name(&v->mute_name, prefix, number, mute_suffix);
  }
}

// The codec fields the controls drive. A control's 16-bit value, inverted
// for an attenuation, goes in shifted right into its field: a shift of 12
// leaves 4 bits, 11 leaves 5, 10 leaves 6.
constexpr std::uint8_t kGainField = 0x0F;        // bits 3-0, +1.5 dB a step
constexpr std::uint8_t kPlaybackField = 0x3F;    // bits 5-0, -1.5 dB a step
constexpr std::uint8_t kMicMonitorField = 0x3E;  // bits 5-1, -1.5 dB a step
constexpr std::uint8_t kMonitorField = 0x1F;     // bits 4-0 of a line or CD monitor, -1.5 dB a step
constexpr std::uint8_t kGainShift = 12;
constexpr std::uint8_t kPlaybackShift = 10;
constexpr std::uint8_t kMicMonitorShift = 10;
constexpr std::uint8_t kMonitorShift = 11;
constexpr std::uint16_t kAttenuation = 0xFFFF;  // the full value is no attenuation
constexpr std::uint8_t kMuteBit = 0x80;         // bit 7 mutes the path
// The microphone monitor switches of a pair in its second register.
constexpr std::uint8_t kMicMonitorOnFirst = 0x80;
constexpr std::uint8_t kMicMonitorOnSecond = 0x40;

// A line or CD monitor: its attenuation and its mute bit in one register.
MixerControl monitor_control(CodecReg* reg, MixerValue* holder) {
  return {.reg = reg,
          .mask = kMonitorField,
          .xor_value = kAttenuation,
          .shift = kMonitorShift,
          .mute_reg = reg,
          .mute_mask = kMuteBit,
          .mute_inverted = 0,
          .holder = holder};
}

}  // namespace

void InitVolumeStructs(GroupStruc* group) {
  VolumeBlock* b = group->volume_block;
  for (std::uint32_t pair = 0; pair < kMixerPairs; ++pair) {
    for (int i = 0; i < 8; ++i) {
      b->regs[8 * pair + i] = {kCodecRegIndex[i], kCodecRegInitial[i], kCodecPortOffset[pair]};
    }
  }
  b->regs[kCdRegs] = {kRegCdMonitor, kCdRegInitial, kCodecPortOffset[kCdCodecPair]};
  b->regs[kCdRegs + 1] = {kRegCdMonitor + 1, kCdRegInitial, kCodecPortOffset[kCdCodecPair]};

  const auto mic = short_literal("Mic");
  const auto line = short_literal("Line");
  const auto play = short_literal("Play");
  const auto gain = short_literal("Gain");
  const auto mon = short_literal("Mon");
  const auto mon_mute = short_literal("MonMute");
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    const auto n = static_cast<std::int32_t>(c + 1);
    MixerValue* mic_gain = &b->values[kMicGainValues + c];
    MixerValue* line_gain = &b->values[kLineGainValues + c];
    MixerValue* mic_mon = &b->values[kMicMonitorValues + c];
    MixerValue* line_mon = &b->values[kLineMonitorValues + c];
    MixerValue* play_vol = &b->values[kPlaybackValues + c];
    set_holder(mic_gain, kSourceImage[kSourceMicrophone], 0, mic.bytes, n, gain.bytes, nullptr);
    set_holder(line_gain, kSourceImage[kSourceLine], 0, line.bytes, n, gain.bytes, nullptr);
    set_holder(mic_mon, 0, kMicMonitorDefault, mic.bytes, n, mon.bytes, mon_mute.bytes);
    set_holder(line_mon, 0, kLineMonitorDefault, line.bytes, n, mon.bytes, mon_mute.bytes);
    set_holder(play_vol, 0, kPlaybackDefault, play.bytes, n, short_literal("Vol").bytes, short_literal("Mute").bytes);

    // The gain control gets its holder from the first source selection.
    MixerControl* gain_control = &b->controls[kGainControls + c];
    *gain_control = {.reg = reg(b, c, kRegSource),
                     .mask = kGainField,
                     .xor_value = 0,
                     .shift = kGainShift,
                     .mute_reg = nullptr,
                     .mute_mask = 0,
                     .mute_inverted = 0,
                     .holder = nullptr};
    CodecReg* play_reg = reg(b, c, kRegPlayback);
    MixerControl* play_control = &b->controls[kPlaybackControls + c];
    *play_control = {.reg = play_reg,
                     .mask = kPlaybackField,
                     .xor_value = kAttenuation,
                     .shift = kPlaybackShift,
                     .mute_reg = play_reg,
                     .mute_mask = kMuteBit,
                     .mute_inverted = 0,
                     .holder = play_vol};
    // Both microphone monitor switches sit in the pair's register 0x11, bit 7
    // for the first channel and bit 6 for the second; set means on.
    MixerControl* mic_control = &b->controls[kMicMonitorControls + c];
    *mic_control = {.reg = reg(b, c, kRegMicMonitor),
                    .mask = kMicMonitorField,
                    .xor_value = kAttenuation,
                    .shift = kMicMonitorShift,
                    .mute_reg = reg(b, c | 1, kRegMicMonitor),
                    .mute_mask = (c & 1) == 0 ? kMicMonitorOnFirst : kMicMonitorOnSecond,
                    .mute_inverted = 1,
                    .holder = mic_mon};
    CodecReg* line_reg = reg(b, c, kRegLineMonitor);
    MixerControl* line_control = &b->controls[kLineMonitorControls + c];
    *line_control = monitor_control(line_reg, line_mon);

    b->playback_controls[c] = play_control;
    b->gain_controls[c] = gain_control;
    b->source_values[c][kSourceLine] = line_gain;
    b->source_values[c][kSourceMicrophone] = mic_gain;
    b->monitor_controls[c][kSourceLine] = line_control;
    b->monitor_controls[c][kSourceMicrophone] = mic_control;
    b->source_regs[c] = reg(b, c, kRegSource);

    b->routing[c].source = kSourceLine;
    set_name(&b->routing[c].value_name, short_literal("Routing").bytes, static_cast<std::int32_t>(c),
             short_literal("").bytes);
  }

  const auto cd_left = short_literal("CDLeft");
  const auto cd_right = short_literal("CDRight");
  for (std::uint32_t side = 0; side < 2; ++side) {
    const std::uint32_t c = 2 + side;
    const std::uint8_t* prefix = side == 0 ? cd_left.bytes : cd_right.bytes;
    MixerValue* cd_gain = &b->values[kCdGainValues + side];
    MixerValue* cd_mon = &b->values[kCdMonitorValues + side];
    set_holder(cd_gain, kSourceImage[kSourceCd], 0, prefix, -1, gain.bytes, nullptr);
    set_holder(cd_mon, 0, kLineMonitorDefault, prefix, -1, mon.bytes, mon_mute.bytes);
    CodecReg* cd_reg = reg(b, c, kRegCdMonitor);
    MixerControl* cd_control = &b->controls[kCdMonitorControls + side];
    *cd_control = monitor_control(cd_reg, cd_mon);
    b->source_values[c][kSourceCd] = cd_gain;
    b->monitor_controls[c][kSourceCd] = cd_control;
  }

  for (int i = 0; i < kMixerValues; ++i) {
    b->value_list[i] = &b->values[i];
  }
}

}  // namespace zel44::core
