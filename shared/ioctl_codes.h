/*
 * Builds each request code at compile time by packing four fields into one 32-bit word, and takes
 * the function and method back out of such a word. The named codes differ in their function number
 * and, for two of them, in the transfer method. Both ends must be built with the same numbers,
 * since a request is recognised by the whole word.
 */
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

constexpr std::uint32_t CtlCode(std::uint32_t device_type, std::uint32_t function, std::uint32_t method,
                                std::uint32_t access) {
  // Device type starts at bit 16, access at 14, function at 2, and method fills bits 0 and 1.
  // Function 0x800, buffered, gives 0x1D0000 + 0xC000 + 0x2000 = 0x1DE000. Nothing is masked, so a
  // function above 0xFFF would spill into the access bits.
  return (device_type << 16) | (access << 14) | (function << 2) | method;
}
constexpr std::uint32_t SoundIoctl(std::uint32_t function, std::uint32_t method = kMethodBuffered) {
  return CtlCode(kFileDeviceSound, function, method, kFileAnyAccessReadWrite);
}
// The mask drops the access and device bits left after the shift: 0x1DE042 >> 2 is 0x77810, which
// gives function 0x810.
constexpr std::uint32_t IoctlFunction(std::uint32_t code) { return (code >> 2) & 0xFFFu; }
constexpr std::uint32_t IoctlMethod(std::uint32_t code) { return code & 3u; }

// Control device.
inline constexpr std::uint32_t IOCTL_SYS_GET_VERSION = SoundIoctl(0x800);
inline constexpr std::uint32_t IOCTL_SYS_GET_CARD_STATUS = SoundIoctl(0x801);
inline constexpr std::uint32_t IOCTL_SYS_RECONFIGURABLE = SoundIoctl(0x802);
inline constexpr std::uint32_t IOCTL_SYS_GET_CONFIG = SoundIoctl(0x803);
inline constexpr std::uint32_t IOCTL_SYS_SET_CONFIG = SoundIoctl(0x804);

// Wave devices: open, buffers and common requests.
inline constexpr std::uint32_t IOCTL_WIO_OPEN = SoundIoctl(0x810, kMethodOutDirect);
inline constexpr std::uint32_t IOCTL_WIO_CLOSE = SoundIoctl(0x811);
inline constexpr std::uint32_t IOCTL_WIO_CHECK_FORMAT = SoundIoctl(0x812);
inline constexpr std::uint32_t IOCTL_WIO_GET_NAME = SoundIoctl(0x813);
inline constexpr std::uint32_t IOCTL_WIO_GET_DEVCAPS = SoundIoctl(0x814);
inline constexpr std::uint32_t IOCTL_WIO_QUEUE_EMPTY = SoundIoctl(0x815);
inline constexpr std::uint32_t IOCTL_WIO_PREPARE = SoundIoctl(0x816);
inline constexpr std::uint32_t IOCTL_WIO_UNPREPARE = SoundIoctl(0x817);
// Like IOCTL_WIO_OPEN, this uses direct output: the system locks the caller's output buffer and
// describes it to the driver by a memory descriptor list instead of copying it, while the input
// still goes through a system buffer. The code is 0x1DE062, with method 2 in its low bits.
inline constexpr std::uint32_t IOCTL_WIO_ADD_BUFFER = SoundIoctl(0x818, kMethodOutDirect);
inline constexpr std::uint32_t IOCTL_WIO_REMOVE_BUFFER = SoundIoctl(0x819);
inline constexpr std::uint32_t IOCTL_WIO_CLEAR_QUEUE = SoundIoctl(0x81A);
// Numbers jump here from 0x81A to 0x820, and there are more gaps below, so a table indexed by
// function must allow for holes.
inline constexpr std::uint32_t IOCTL_WIO_GET_POS = SoundIoctl(0x820);
inline constexpr std::uint32_t IOCTL_WIO_GET_PITCH = SoundIoctl(0x821);
inline constexpr std::uint32_t IOCTL_WIO_SET_PITCH = SoundIoctl(0x822);
inline constexpr std::uint32_t IOCTL_WIO_GET_LEVEL = SoundIoctl(0x823);
inline constexpr std::uint32_t IOCTL_WIO_ENABLE_LEVEL = SoundIoctl(0x824);
inline constexpr std::uint32_t IOCTL_WIO_DISABLE_LEVEL = SoundIoctl(0x825);
inline constexpr std::uint32_t IOCTL_WIO_GET_RATE = SoundIoctl(0x826);
inline constexpr std::uint32_t IOCTL_WIO_GET_FORMAT = SoundIoctl(0x827);
inline constexpr std::uint32_t IOCTL_WIO_SET_FORMAT = SoundIoctl(0x828);

// Wave output transport and the output mixer.
inline constexpr std::uint32_t IOCTL_WO_WRITE = SoundIoctl(0x830);
inline constexpr std::uint32_t IOCTL_WO_PAUSE = SoundIoctl(0x831);
inline constexpr std::uint32_t IOCTL_WO_RESTART = SoundIoctl(0x832);
inline constexpr std::uint32_t IOCTL_WO_RESET = SoundIoctl(0x833);
inline constexpr std::uint32_t IOCTL_OUT_GET_VOLUME = SoundIoctl(0x834);
inline constexpr std::uint32_t IOCTL_OUT_SET_VOLUME = SoundIoctl(0x835);
inline constexpr std::uint32_t IOCTL_OUT_GET_MUTE = SoundIoctl(0x836);
inline constexpr std::uint32_t IOCTL_OUT_SET_MUTE = SoundIoctl(0x837);
inline constexpr std::uint32_t IOCTL_OUT_GET_ROUTING = SoundIoctl(0x838);
inline constexpr std::uint32_t IOCTL_OUT_SET_ROUTING = SoundIoctl(0x839);

// Input monitoring.
inline constexpr std::uint32_t IOCTL_MON_GET_VOLUME = SoundIoctl(0x840);
inline constexpr std::uint32_t IOCTL_MON_SET_VOLUME = SoundIoctl(0x841);
inline constexpr std::uint32_t IOCTL_MON_GET_MUTE = SoundIoctl(0x842);
inline constexpr std::uint32_t IOCTL_MON_SET_MUTE = SoundIoctl(0x843);

// Wave input transport and the input mixer.
inline constexpr std::uint32_t IOCTL_WI_ADD = SoundIoctl(0x850);
inline constexpr std::uint32_t IOCTL_WI_START = SoundIoctl(0x851);
inline constexpr std::uint32_t IOCTL_WI_STOP = SoundIoctl(0x852);
inline constexpr std::uint32_t IOCTL_WI_RESET = SoundIoctl(0x853);
inline constexpr std::uint32_t IOCTL_INP_GET_VOLUME = SoundIoctl(0x854);
inline constexpr std::uint32_t IOCTL_INP_SET_VOLUME = SoundIoctl(0x855);
inline constexpr std::uint32_t IOCTL_INP_GET_ROUTING = SoundIoctl(0x856);
inline constexpr std::uint32_t IOCTL_INP_SET_ROUTING = SoundIoctl(0x857);
// Input mute comes after routing, whereas output mute comes before it. An input code therefore
// can't be had by adding a fixed offset to its output twin: volume differs by 0x20, mute by 0x22
// and routing by 0x1E.
inline constexpr std::uint32_t IOCTL_INP_GET_MUTE = SoundIoctl(0x858);
inline constexpr std::uint32_t IOCTL_INP_SET_MUTE = SoundIoctl(0x859);

}  // namespace zel44
