#pragma once
// The open format and the open's mailbox, shared by the library and the kernel
// for the life of an open.
#include <cstddef>
#include <cstdint>

#include "shared/status.h"
#include "shared/token.h"

namespace zel44 {

inline constexpr std::uint32_t WAVE_FORMAT_PCM = 1;

// Input of the open and format-check requests.
struct TWaveOpenFormat {
  std::uint32_t FormatTag;
  std::uint32_t Channels;
  std::uint32_t Rate;            // Hz
  std::uint32_t BytesPerSample;  // block alignment div channels
  std::uint32_t BlockAlign;      // bytes per frame
  std::int32_t ControlOnly;      // non-zero (the library writes -1): mixer, levels and caps only
};
static_assert(sizeof(TWaveOpenFormat) == 24);
static_assert(offsetof(TWaveOpenFormat, FormatTag) == 0);
static_assert(offsetof(TWaveOpenFormat, Channels) == 4);
static_assert(offsetof(TWaveOpenFormat, Rate) == 8);
static_assert(offsetof(TWaveOpenFormat, BytesPerSample) == 12);
static_assert(offsetof(TWaveOpenFormat, BlockAlign) == 16);
static_assert(offsetof(TWaveOpenFormat, ControlOnly) == 20);

// Completion messages written into the mailbox's message slot.
inline constexpr std::uint32_t WOM_DONE = 0x3BD;
inline constexpr std::uint32_t WIM_DATA = 0x3C0;

// The 32-byte message of one completed buffer.
struct TNotifyMessage {
  std::uint32_t Zero[4];
  std::uint32_t MessageCode;  // WOM_DONE or WIM_DATA
  Token32 HeaderValue;        // the library's token for its header, returned unchanged
  std::uint32_t BytesDone;
  std::uint32_t AckWanted;    // 1 when the buffer came back through a reset or clear
};
static_assert(sizeof(TNotifyMessage) == 32);
static_assert(offsetof(TNotifyMessage, MessageCode) == 16);
static_assert(offsetof(TNotifyMessage, HeaderValue) == 20);
static_assert(offsetof(TNotifyMessage, BytesDone) == 24);
static_assert(offsetof(TNotifyMessage, AckWanted) == 28);

// Before the open has succeeded the slot's words 5 and 6 carry the open's result.
struct TOpenResult {
  std::uint32_t Zero[5];
  Status OpenResult;         // status of the open (offset 20)
  std::uint32_t ActualRate;  // Hz; 0 when the open wrote none (offset 24)
  std::uint32_t Unused;
};
static_assert(sizeof(TOpenResult) == 32);
static_assert(offsetof(TOpenResult, OpenResult) == 20);
static_assert(offsetof(TOpenResult, ActualRate) == 24);

inline constexpr int kEventNameUnits = 64;  // including the terminator

// Output buffer of the open request: 420 bytes, owned by the library, zero-filled
// by it before the open and locked for the kernel while the open request pends.
struct OpenMailbox {
  union MessageSlot {
    TNotifyMessage Message;
    TOpenResult Open;
  } Slot;
  Token32 InstanceHandle;                  // written only on success
  char16_t ReadyEventName[kEventNameUnits];  // library's, zero-terminated
  char16_t AckEventName[kEventNameUnits];    // library's, zero-terminated
  char16_t KernelEventName[kEventNameUnits]; // kernel's
};
static_assert(sizeof(OpenMailbox) == 420);
static_assert(offsetof(OpenMailbox, Slot) == 0);
static_assert(offsetof(OpenMailbox, InstanceHandle) == 32);
static_assert(offsetof(OpenMailbox, ReadyEventName) == 36);
static_assert(offsetof(OpenMailbox, AckEventName) == 164);
static_assert(offsetof(OpenMailbox, KernelEventName) == 292);

}  // namespace zel44
