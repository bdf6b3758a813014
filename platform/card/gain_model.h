#pragma once
// How a codec's mixer registers shape the audio (the card's own gain law).
//
// Per channel (first channel of a pair: even register, second: odd register):
//   0x00/0x01 bits 7-4 input source: 0x0 line, 0xA microphone, 0x4 CD (CD exists
//             on codec 1 only; any other image records silence);
//             bits 3-0 input gain, +1.5 dB a step from 0 dB
//   0x06/0x07 playback: bit 7 mute, bits 5-0 attenuation, -1.5 dB a step
//   0x12/0x13 line monitor: bit 7 mute, bits 4-0 attenuation, -1.5 dB a step
//   0x10/0x11 microphone monitor attenuation in bits 5-1, -1.5 dB a step;
//             0x11 bit 7 (first channel) / bit 6 (second) switch it on
//   0x02/0x03 CD monitor on codec 1: bit 7 mute, bits 4-0 attenuation
// A channel's output is its playback sample times the playback gain plus each
// monitored source times its monitor gain, saturated to 16 bits. Monitors take
// the source before the input gain. Gains are 16.16 fixed point, and 0 dB is
// exactly 1.0, so unity settings pass samples bit-exact.
//
// Unity (bit-exact) state of a codec, which is also its power-on state:
// 0x00 = 0x01 = 0x00, 0x06 = 0x07 = 0x00, 0x12 = 0x13 = 0x80, 0x11 bits 7-6
// clear, and on codec 1 0x02 = 0x03 = 0x80.
#include <array>
#include <cstdint>

namespace zel44::card {

enum class InputSource : std::uint8_t { Line = 0, Microphone = 1, Cd = 2, None = 3 };

inline constexpr std::int32_t kUnityGain = 1 << 16;

struct ChannelMix {
  InputSource source = InputSource::Line;
  std::int32_t input_gain = kUnityGain;
  std::int32_t play_gain = kUnityGain;  // 0 when muted
  // Monitor gain per source (Line, Microphone, Cd); 0 when that monitor is off.
  std::array<std::int32_t, 3> monitor_gain{};
};

struct PairMix {
  std::array<ChannelMix, 2> channel;
  bool play_unity = true;      // both playback gains are exactly 1.0
  bool any_monitor = false;    // some monitor of the pair is on
};

// The codec whose inputs include the CD source (analog pair 1, channels 3-4).
inline constexpr int kCdCodec = 1;

std::array<std::uint8_t, 256> codec_power_on_registers();
PairMix pair_mix(const std::array<std::uint8_t, 256>& regs, int codec);

// 16.16 gain of n steps of 1.5 dB, up (n > 0) or down (n < 0).
std::int32_t gain_steps(int n);

// Register writes (index, value) that put one codec into its unity state.
struct RegisterValue {
  std::uint8_t index;
  std::uint8_t value;
};
std::array<RegisterValue, 9> unity_mixer_writes(int codec);

}  // namespace zel44::card
