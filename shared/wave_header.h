#pragma once
// The wave header as the kernel sees it, and the prepare record.
#include <cstddef>
#include <cstdint>

#include "shared/token.h"

namespace zel44 {

inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr std::uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// The 32-byte header. The program's own header holds addresses; the copy that
// travels to the kernel carries 32-bit tokens in their place. The kernel uses the
// buffer length, the flags and the reserved word (its block handle).
struct TKernelWaveHeader {
  Token32 Data;                 // the library's token for the data address; not used by the kernel
  std::uint32_t BufferLength;   // offset 4
  std::uint32_t BytesRecorded;  // offset 8
  std::uint32_t User;
  std::uint32_t Flags;          // offset 16
  std::uint32_t Loops;
  Token32 Next;
  Token32 Reserved;             // offset 28: the kernel's block handle
};
static_assert(sizeof(TKernelWaveHeader) == 32);
static_assert(offsetof(TKernelWaveHeader, BufferLength) == 4);
static_assert(offsetof(TKernelWaveHeader, BytesRecorded) == 8);
static_assert(offsetof(TKernelWaveHeader, Flags) == 16);
static_assert(offsetof(TKernelWaveHeader, Reserved) == 28);

// Input and output of the prepare request.
struct TPrepareRecord {
  TKernelWaveHeader Header;
  Token32 HeaderValue;     // offset 32: the library's token for the client's header
  Token32 InstanceHandle;  // offset 36
};
static_assert(sizeof(TPrepareRecord) == 40);
static_assert(offsetof(TPrepareRecord, HeaderValue) == 32);
static_assert(offsetof(TPrepareRecord, InstanceHandle) == 36);

}  // namespace zel44
