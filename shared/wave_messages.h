#pragma once
// The library's custom wave messages, which the manager's mixer windows send
// with waveOutMessage and waveInMessage, and the control-only open format.
#include <cstdint>

namespace zel44 {

// wodMessage
inline constexpr std::uint32_t WODM_GETMUTE = 0x4001;
inline constexpr std::uint32_t WODM_SETMUTE = 0x4002;
inline constexpr std::uint32_t WODM_GETMONVOLUME = 0x4003;
inline constexpr std::uint32_t WODM_SETMONVOLUME = 0x4004;
inline constexpr std::uint32_t WODM_GETMONMUTE = 0x4005;
inline constexpr std::uint32_t WODM_SETMONMUTE = 0x4006;
inline constexpr std::uint32_t WODM_ENABLELEVEL = 0x4007;
inline constexpr std::uint32_t WODM_DISABLELEVEL = 0x4008;
inline constexpr std::uint32_t WODM_GETLEVEL = 0x4009;
inline constexpr std::uint32_t WODM_GETROUTING = 0x400A;
inline constexpr std::uint32_t WODM_SETROUTING = 0x400B;
inline constexpr std::uint32_t WODM_GETRATE = 0x400C;
inline constexpr std::uint32_t WODM_GETFORMAT = 0x400D;
inline constexpr std::uint32_t WODM_SETFORMAT = 0x400E;
inline constexpr std::uint32_t WODM_RESERVED_400F = 0x400F;
inline constexpr std::uint32_t WODM_RESERVED_4010 = 0x4010;
inline constexpr std::uint32_t WODM_GETDEVNODE = 0x4011;

// widMessage
inline constexpr std::uint32_t WIDM_GETGAIN = 0x4032;
inline constexpr std::uint32_t WIDM_SETGAIN = 0x4033;
inline constexpr std::uint32_t WIDM_GETROUTING = 0x4034;
inline constexpr std::uint32_t WIDM_SETROUTING = 0x4035;
inline constexpr std::uint32_t WIDM_GETPITCH = 0x4036;
inline constexpr std::uint32_t WIDM_SETPITCH = 0x4037;
inline constexpr std::uint32_t WIDM_ENABLELEVEL = 0x4038;
inline constexpr std::uint32_t WIDM_DISABLELEVEL = 0x4039;
inline constexpr std::uint32_t WIDM_GETLEVEL = 0x403A;
inline constexpr std::uint32_t WIDM_GETMONVOLUME = 0x403B;
inline constexpr std::uint32_t WIDM_SETMONVOLUME = 0x403C;
inline constexpr std::uint32_t WIDM_GETMONMUTE = 0x403D;
inline constexpr std::uint32_t WIDM_SETMONMUTE = 0x403E;
inline constexpr std::uint32_t WIDM_GETRATE = 0x403F;
inline constexpr std::uint32_t WIDM_GETFORMAT = 0x4040;
inline constexpr std::uint32_t WIDM_SETFORMAT = 0x4041;
inline constexpr std::uint32_t WIDM_GETMUTE = 0x4042;
inline constexpr std::uint32_t WIDM_SETMUTE = 0x4043;
inline constexpr std::uint32_t WIDM_RESERVED_4044 = 0x4044;
inline constexpr std::uint32_t WIDM_RESERVED_4045 = 0x4045;
inline constexpr std::uint32_t WIDM_GETDEVNODE = 0x4046;

// Control-only open: a PCM format whose cbSize is 4 and whose extra bytes read
// "CTRL" followed by a zero byte (five bytes are compared, case-sensitively). Such
// an open reaches the mixer, the levels and the capabilities of a device without
// occupying it. The manager opens 2 channels, 44100 Hz, 16 bits this way.
inline constexpr std::uint16_t kControlOnlyCbSize = 4;
inline constexpr char kControlOnlyTag[5] = {'C', 'T', 'R', 'L', '\0'};
inline constexpr std::uint16_t kControlOnlyChannels = 2;
inline constexpr std::uint32_t kControlOnlyRate = 44100;
inline constexpr std::uint16_t kControlOnlyBits = 16;

}  // namespace zel44
