#pragma once
// The 4-byte routing value of an analog input pair, exchanged with user mode.
#include <cstddef>
#include <cstdint>

namespace zel44 {

enum InputSource : std::uint8_t {
  kSourceLine = 0,
  kSourceMicrophone = 1,
  kSourceCd = 2,  // channels 3 and 4 only
};

struct TInputRouting {
  std::uint8_t FirstSource;       // source of the pair's first channel
  std::uint8_t MuteWaveOutOnMon;  // non-zero: mute the pair's playback while monitored
  std::uint8_t SecondSource;      // source of the pair's second channel
  std::uint8_t MonitorMode;       // 0 ignored, 1 follows recording and user, 2 user only
};
static_assert(sizeof(TInputRouting) == 4);
static_assert(offsetof(TInputRouting, FirstSource) == 0);
static_assert(offsetof(TInputRouting, MuteWaveOutOnMon) == 1);
static_assert(offsetof(TInputRouting, SecondSource) == 2);
static_assert(offsetof(TInputRouting, MonitorMode) == 3);

// The routing travels as one 32-bit word, byte 0 in the low bits.
constexpr std::uint32_t routing_to_word(TInputRouting r) {
  return static_cast<std::uint32_t>(r.FirstSource) | (static_cast<std::uint32_t>(r.MuteWaveOutOnMon) << 8) |
         (static_cast<std::uint32_t>(r.SecondSource) << 16) | (static_cast<std::uint32_t>(r.MonitorMode) << 24);
}
constexpr TInputRouting routing_from_word(std::uint32_t w) {
  return TInputRouting{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                       static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
}

}  // namespace zel44
