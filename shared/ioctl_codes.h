#pragma once
// Device-control request codes between the wave driver library and the kernel
// driver: device type 0x1D (sound), read and write access, functions from 0x800.
#include <cstdint>

namespace zel44 {

inline constexpr std::uint32_t kFileDeviceSound = 0x1D;
// With both bits set, the I/O manager passes the request on only for a handle opened for reading
// and writing.
inline constexpr std::uint32_t kFileAnyAccessReadWrite = 3;  // FILE_READ_ACCESS | FILE_WRITE_ACCESS
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kMethodOutDirect = 2;

constexpr std::uint32_t ctl_code(std::uint32_t device_type, std::uint32_t function, std::uint32_t method,
                                std::uint32_t access) {
  return (device_type << 16) | (access << 14) | (function << 2) | method;
}
constexpr std::uint32_t sound_ioctl(std::uint32_t function, std::uint32_t method = kMethodBuffered) {
  return ctl_code(kFileDeviceSound, function, method, kFileAnyAccessReadWrite);
}
constexpr std::uint32_t ioctl_function(std::uint32_t code) { return (code >> 2) & 0xFFFu; }
constexpr std::uint32_t ioctl_method(std::uint32_t code) { return code & 3u; }

// Control device.
inline constexpr std::uint32_t IOCTL_SYS_GET_VERSION = sound_ioctl(0x800);
inline constexpr std::uint32_t IOCTL_SYS_GET_CARD_STATUS = sound_ioctl(0x801);
inline constexpr std::uint32_t IOCTL_SYS_RECONFIGURABLE = sound_ioctl(0x802);
inline constexpr std::uint32_t IOCTL_SYS_GET_CONFIG = sound_ioctl(0x803);
inline constexpr std::uint32_t IOCTL_SYS_SET_CONFIG = sound_ioctl(0x804);

// Wave devices: open, buffers and common requests.
inline constexpr std::uint32_t IOCTL_WIO_OPEN = sound_ioctl(0x810, kMethodOutDirect);
inline constexpr std::uint32_t IOCTL_WIO_CLOSE = sound_ioctl(0x811);
inline constexpr std::uint32_t IOCTL_WIO_CHECK_FORMAT = sound_ioctl(0x812);
inline constexpr std::uint32_t IOCTL_WIO_GET_NAME = sound_ioctl(0x813);
inline constexpr std::uint32_t IOCTL_WIO_GET_DEVCAPS = sound_ioctl(0x814);
inline constexpr std::uint32_t IOCTL_WIO_QUEUE_EMPTY = sound_ioctl(0x815);
inline constexpr std::uint32_t IOCTL_WIO_PREPARE = sound_ioctl(0x816);
inline constexpr std::uint32_t IOCTL_WIO_UNPREPARE = sound_ioctl(0x817);
inline constexpr std::uint32_t IOCTL_WIO_ADD_BUFFER = sound_ioctl(0x818, kMethodOutDirect);
inline constexpr std::uint32_t IOCTL_WIO_REMOVE_BUFFER = sound_ioctl(0x819);
inline constexpr std::uint32_t IOCTL_WIO_CLEAR_QUEUE = sound_ioctl(0x81A);
inline constexpr std::uint32_t IOCTL_WIO_GET_POS = sound_ioctl(0x820);
inline constexpr std::uint32_t IOCTL_WIO_GET_PITCH = sound_ioctl(0x821);
inline constexpr std::uint32_t IOCTL_WIO_SET_PITCH = sound_ioctl(0x822);
inline constexpr std::uint32_t IOCTL_WIO_GET_LEVEL = sound_ioctl(0x823);
inline constexpr std::uint32_t IOCTL_WIO_ENABLE_LEVEL = sound_ioctl(0x824);
inline constexpr std::uint32_t IOCTL_WIO_DISABLE_LEVEL = sound_ioctl(0x825);
inline constexpr std::uint32_t IOCTL_WIO_GET_RATE = sound_ioctl(0x826);
inline constexpr std::uint32_t IOCTL_WIO_GET_FORMAT = sound_ioctl(0x827);
inline constexpr std::uint32_t IOCTL_WIO_SET_FORMAT = sound_ioctl(0x828);

// Wave output transport and the output mixer.
inline constexpr std::uint32_t IOCTL_WO_WRITE = sound_ioctl(0x830);
inline constexpr std::uint32_t IOCTL_WO_PAUSE = sound_ioctl(0x831);
inline constexpr std::uint32_t IOCTL_WO_RESTART = sound_ioctl(0x832);
inline constexpr std::uint32_t IOCTL_WO_RESET = sound_ioctl(0x833);
inline constexpr std::uint32_t IOCTL_OUT_GET_VOLUME = sound_ioctl(0x834);
inline constexpr std::uint32_t IOCTL_OUT_SET_VOLUME = sound_ioctl(0x835);
inline constexpr std::uint32_t IOCTL_OUT_GET_MUTE = sound_ioctl(0x836);
inline constexpr std::uint32_t IOCTL_OUT_SET_MUTE = sound_ioctl(0x837);
inline constexpr std::uint32_t IOCTL_OUT_GET_ROUTING = sound_ioctl(0x838);
inline constexpr std::uint32_t IOCTL_OUT_SET_ROUTING = sound_ioctl(0x839);

// Input monitoring.
inline constexpr std::uint32_t IOCTL_MON_GET_VOLUME = sound_ioctl(0x840);
inline constexpr std::uint32_t IOCTL_MON_SET_VOLUME = sound_ioctl(0x841);
inline constexpr std::uint32_t IOCTL_MON_GET_MUTE = sound_ioctl(0x842);
inline constexpr std::uint32_t IOCTL_MON_SET_MUTE = sound_ioctl(0x843);

// Wave input transport and the input mixer.
inline constexpr std::uint32_t IOCTL_WI_ADD = sound_ioctl(0x850);
inline constexpr std::uint32_t IOCTL_WI_START = sound_ioctl(0x851);
inline constexpr std::uint32_t IOCTL_WI_STOP = sound_ioctl(0x852);
inline constexpr std::uint32_t IOCTL_WI_RESET = sound_ioctl(0x853);
inline constexpr std::uint32_t IOCTL_INP_GET_VOLUME = sound_ioctl(0x854);
inline constexpr std::uint32_t IOCTL_INP_SET_VOLUME = sound_ioctl(0x855);
inline constexpr std::uint32_t IOCTL_INP_GET_ROUTING = sound_ioctl(0x856);
inline constexpr std::uint32_t IOCTL_INP_SET_ROUTING = sound_ioctl(0x857);
inline constexpr std::uint32_t IOCTL_INP_GET_MUTE = sound_ioctl(0x858);
inline constexpr std::uint32_t IOCTL_INP_SET_MUTE = sound_ioctl(0x859);

}  // namespace zel44
