/*
 * Packs device type, access, function and transfer method into one 32-bit control code, and reads
 * the method back from its low two bits.
 */
#pragma once
// Device-control codes.
#include "windef.h"

inline constexpr DWORD FILE_DEVICE_SOUND = 0x0000001D;
inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x00000022;
inline constexpr DWORD FILE_DEVICE_WAVE_IN = 0x00000025;
inline constexpr DWORD FILE_DEVICE_WAVE_OUT = 0x00000026;

inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_IN_DIRECT = 1;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD METHOD_NEITHER = 3;

inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;

constexpr DWORD CTL_CODE(DWORD DeviceType, DWORD Function, DWORD Method, DWORD Access) {
  // Nothing is masked, so Function must stay below 0x1000, and Access and Method below 4, or they
  // spill into the field above. FILE_DEVICE_SOUND with Function 0x800 and the rest 0 gives
  // 0x001D2000.
  return (DeviceType << 16) | (Access << 14) | (Function << 2) | Method;
}
constexpr DWORD METHOD_FROM_CTL_CODE(DWORD code) { return code & 3; }
