#pragma once
// Values of the volatile "Devices" registry lists, and the stereo mixer word.
#include <cstdint>

namespace zel44 {

enum class DeviceKind : std::uint32_t {
  Control = 0,  // the control device and the card devices
  WaveIn = 1,
  WaveOut = 2,
};

// One 32-bit word per stereo device: left channel in the low 16 bits, right in
// the high 16 bits, each 0 to 0xFFFF.
constexpr std::uint32_t make_stereo_value(std::uint16_t left, std::uint16_t right) {
  return static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16);
}
constexpr std::uint16_t stereo_left(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFFu); }
constexpr std::uint16_t stereo_right(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }

}  // namespace zel44
