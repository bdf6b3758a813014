#pragma once
// The requests of the kernel model's test driver (tests/nt/test_driver/protocol.h) as a
// program names them.
#include <windows.h>

namespace test_driver {

inline constexpr const char* kDevice = "\\\\.\\NtTest";

constexpr DWORD code(DWORD function, DWORD method = METHOD_BUFFERED) {
  return CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS);
}

inline constexpr DWORD kPend = code(0x900);           // pends; its cancel routine completes it STATUS_CANCELLED
inline constexpr DWORD kPark = code(0x901);           // pends without a cancel routine
inline constexpr DWORD kCompleteAll = code(0x902);    // completes every pending and parked request
inline constexpr DWORD kEcho = code(0x903);           // input {write, information}
inline constexpr DWORD kFillDirect = code(0x904, METHOD_OUT_DIRECT);
inline constexpr DWORD kPendDirect = code(0x905, METHOD_OUT_DIRECT);
inline constexpr DWORD kWriteDirect = code(0x906);    // its input word into the pending direct buffer
inline constexpr DWORD kCompleteDirect = code(0x907);
inline constexpr DWORD kCreateEvent = code(0x910);    // input: a bare name, UTF-16
inline constexpr DWORD kSetEvent = code(0x911);
inline constexpr DWORD kWaitEvent = code(0x912);
inline constexpr DWORD kCloseEvent = code(0x913);
inline constexpr DWORD kQueryDword = code(0x940);

struct EchoInput {
  DWORD write;
  DWORD information;
};

}  // namespace test_driver
