#pragma once
// The basic types of the kernel model, with the names driver code expects.
// Widths follow the 64-bit build: ULONG and LONG are 32 bits, pointers and
// ULONG_PTR 64 bits.
#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using BOOLEAN = std::uint8_t;
using CCHAR = char;
using CHAR = char;
using WCHAR = char16_t;
using PVOID = void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PCHAR = CHAR*;
using PCSTR = const CHAR*;
using NTSTATUS = std::int32_t;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KAFFINITY = ULONG_PTR;
using PKAFFINITY = KAFFINITY*;
using ACCESS_MASK = ULONG;
using KPRIORITY = LONG;
using DEVICE_TYPE = ULONG;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// 64-bit quantities that drivers also take apart into halves (u.LowPart, u.HighPart).
union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PPHYSICAL_ADDRESS = PHYSICAL_ADDRESS*;

// Counted strings. Lengths are in bytes.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct ANSI_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
};
using PANSI_STRING = ANSI_STRING*;

// Interrupt request levels.
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL PROFILE_LEVEL = 27;
inline constexpr KIRQL HIGH_LEVEL = 31;

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
