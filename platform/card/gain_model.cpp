/*
 * Turns codec register bytes into 16.16 gains and input choices. pair_mix decodes a whole register
 * file at once, taking its gains from a table that is built on first use. The power-on registers
 * and unity_mixer_writes describe settings that decode to unity playback with the monitors off.
 */
#include "platform/card/gain_model.h"

#include <cmath>

namespace zel44::card {
namespace {

constexpr int kMaxSteps = 63;

struct GainTable {
  std::array<std::int32_t, 2 * kMaxSteps + 1> q16{};
  GainTable() {
    for (int n = -kMaxSteps; n <= kMaxSteps; ++n) {
      // Index n + 63 maps the signed step count onto the array. Step 0 gives exactly 65536, which
      // the play_unity comparison relies on; step -4 is 6 dB down, about half.
      q16[static_cast<std::size_t>(n + kMaxSteps)] =
          static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, 1.5 * n / 20.0)));
    }
  }
};

const GainTable& table() {
  static const GainTable t;
  return t;
}

std::int32_t muted_or(bool muted, int attenuation) { return muted ? 0 : gain_steps(-attenuation); }

}  // namespace

std::int32_t gain_steps(int n) {
  if (n > kMaxSteps) n = kMaxSteps;
  if (n < -kMaxSteps) n = -kMaxSteps;
  return table().q16[static_cast<std::size_t>(n + kMaxSteps)];
}

std::array<std::uint8_t, 256> codec_power_on_registers() {
  std::array<std::uint8_t, 256> regs{};
  regs[0x02] = regs[0x03] = 0x80;
  regs[0x12] = regs[0x13] = 0x80;
  return regs;
}

PairMix pair_mix(const std::array<std::uint8_t, 256>& regs, int codec) {
  PairMix mix;
  for (int ch = 0; ch < 2; ++ch) {
    ChannelMix& m = mix.channel[static_cast<std::size_t>(ch)];
    const std::uint8_t input = regs[static_cast<std::size_t>(0x00 + ch)];
    switch (input >> 4) {
      case 0x0: m.source = InputSource::Line; break;
      case 0xA: m.source = InputSource::Microphone; break;
      case 0x4: m.source = codec == kCdCodec ? InputSource::Cd : InputSource::None; break;
      default: m.source = InputSource::None; break;
    }
    m.input_gain = gain_steps(input & 0x0F);

    const std::uint8_t play = regs[static_cast<std::size_t>(0x06 + ch)];
    m.play_gain = muted_or(play & 0x80, play & 0x3F);

    const std::uint8_t line = regs[static_cast<std::size_t>(0x12 + ch)];
    m.monitor_gain[0] = muted_or(line & 0x80, line & 0x1F);

    const std::uint8_t mic = regs[static_cast<std::size_t>(0x10 + ch)];
    // Both enable bits sit in 0x11, which also holds the second channel's attenuation, so the
    // first channel depends on two registers.
    const bool mic_on = regs[0x11] & (ch == 0 ? 0x80 : 0x40);
    m.monitor_gain[1] = muted_or(!mic_on, (mic >> 1) & 0x1F);

    if (codec == kCdCodec) {
      const std::uint8_t cd = regs[static_cast<std::size_t>(0x02 + ch)];
      m.monitor_gain[2] = muted_or(cd & 0x80, cd & 0x1F);
    }
    // Even the largest monitor attenuation, 31 steps, leaves a nonzero gain, so zero here means
    // muted or absent.
    for (std::int32_t g : m.monitor_gain) mix.any_monitor |= g != 0;
    mix.play_unity &= m.play_gain == kUnityGain;
  }
  return mix;
}

std::array<RegisterValue, 9> unity_mixer_writes(int codec) {
  // The CD mute bit has a meaning on one codec; the others get their power-on value of zero.
  const std::uint8_t cd_mute = codec == kCdCodec ? 0x80 : 0x00;
  return {{{0x00, 0x00},
           {0x01, 0x00},
           {0x06, 0x00},
           {0x07, 0x00},
           {0x12, 0x80},
           {0x13, 0x80},
           {0x11, 0x00},
           {0x02, cd_mute},
           {0x03, cd_mute}}};
}

}  // namespace zel44::card
