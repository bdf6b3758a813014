#pragma once
// The requests of the kernel-model tests' own driver (test_driver.cpp), which
// serves "\Device\NtTest" ("\DosDevices\NtTest").
#include "platform/nt/io.h"

namespace nt_test_driver {

inline constexpr const char16_t* kDosName = u"NtTest";
inline constexpr const char16_t* kServiceKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\NtTest";
inline constexpr const char16_t* kParametersKey =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\NtTest\\Parameters";

constexpr ULONG code(ULONG function, ULONG method = METHOD_BUFFERED) {
  return CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS);
}

// Pends with a cancel routine; the cancel routine completes it STATUS_CANCELLED.
inline constexpr ULONG kPend = code(0x900);
// Pends without a cancel routine.
inline constexpr ULONG kPark = code(0x901);
// Completes every pending and parked request with STATUS_SUCCESS (a pending one
// whose cancellation has begun is left to its cancel routine).
inline constexpr ULONG kCompleteAll = code(0x902);
// Input {write, information}: writes `write` bytes of 0x11 to the system
// buffer and completes with Information `information`.
inline constexpr ULONG kEcho = code(0x903);
// Fills the whole output buffer with 0x22 (logs "no mdl" for a zero-length one).
inline constexpr ULONG kFillDirect = code(0x904, METHOD_OUT_DIRECT);
// Pends a direct-output request; kWriteDirect writes its input word into that
// request's buffer while it pends; kCompleteDirect completes it; kTouchDirect
// asks for its buffer's system address again.
inline constexpr ULONG kPendDirect = code(0x905, METHOD_OUT_DIRECT);
inline constexpr ULONG kWriteDirect = code(0x906);
inline constexpr ULONG kCompleteDirect = code(0x907);
inline constexpr ULONG kTouchDirect = code(0x908);
// Named events: input the bare name (UTF-16, terminated); output the event
// object's address (8 bytes).
inline constexpr ULONG kCreateEvent = code(0x910);
inline constexpr ULONG kSetEvent = code(0x911);
// Input: time-out in ms; output: the wait's status.
inline constexpr ULONG kWaitEvent = code(0x912);
inline constexpr ULONG kCloseEvent = code(0x913);
// Input: a Misdeed. The driver breaks one rule.
inline constexpr ULONG kMisbehave = code(0x920);
// Creates "\Device\NtTestLate" after DriverEntry and leaves it initialising.
inline constexpr ULONG kCreateLateDevice = code(0x930);
// Input: a key's path and a value's name, each UTF-16 and terminated; output: the
// value as a REG_DWORD (4 bytes; 0xFFFFFFFF when the value is missing).
inline constexpr ULONG kQueryDword = code(0x940);
// Input: a time in ms. Queues a delayed work item that logs "work-start",
// sleeps that long and logs "work-end". With the parameter "UnloadWaits"
// (REG_DWORD, default 0) set, the unload waits until such items have ended.
inline constexpr ULONG kQueueSlowWork = code(0x931);

struct EchoInput {
  ULONG write;
  ULONG information;
};

enum Misdeed : ULONG {
  kWaitAtDispatch,
  kSleepAtDispatch,
  kRegistryAtDispatch,
  kFileAtDispatch,
  kPagedPoolAtDispatch,
  kReleaseUnheldLock,
  kReleaseAtWrongLevel,
  kLocksOutOfOrder,
  kCompleteTwice,
  kReturnWithoutCompleting,
  kPendWithoutMark,
  kCompleteWithCancelRoutine,
  kOverrunOutput,
  kFreeTwice,
  kFreeInUse,
  kQueueWorkItemTwice,
  kLeakPool,
  kLeaveDevice,
};

}  // namespace nt_test_driver

// The driver's log of what reached it, for the tests (found with dlsym).
extern "C" const char* TestDriverLog();
// The log copied under the driver's own lock (for a reader beside requests in progress).
extern "C" void TestDriverCopyLog(char* out, std::size_t size);
extern "C" void TestDriverClearLog();
extern "C" LONG TestDriverSlowWorkStarted();
