#pragma once
// Run-time library: counted strings and the registry helpers.
#include <cstring>

#include "platform/nt/ex.h"

inline void RtlZeroMemory(PVOID Destination, SIZE_T Length) { std::memset(Destination, 0, Length); }
inline void RtlFillMemory(PVOID Destination, SIZE_T Length, UCHAR Fill) { std::memset(Destination, Fill, Length); }
inline void RtlCopyMemory(PVOID Destination, const void* Source, SIZE_T Length) {
  std::memcpy(Destination, Source, Length);
}
inline void RtlMoveMemory(PVOID Destination, const void* Source, SIZE_T Length) {
  std::memmove(Destination, Source, Length);
}

// Registry value types and RelativeTo roots.
inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
inline constexpr ULONG RTL_REGISTRY_SERVICES = 1;
inline constexpr ULONG RTL_REGISTRY_CONTROL = 2;
inline constexpr ULONG RTL_REGISTRY_WINDOWS_NT = 3;
inline constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4;
inline constexpr ULONG RTL_REGISTRY_USER = 5;
inline constexpr ULONG RTL_REGISTRY_HANDLE = 0x40000000;
inline constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

inline constexpr ULONG RTL_QUERY_REGISTRY_SUBKEY = 0x01;
inline constexpr ULONG RTL_QUERY_REGISTRY_TOPKEY = 0x02;
inline constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x04;
inline constexpr ULONG RTL_QUERY_REGISTRY_NOVALUE = 0x08;
inline constexpr ULONG RTL_QUERY_REGISTRY_NOEXPAND = 0x10;
inline constexpr ULONG RTL_QUERY_REGISTRY_DIRECT = 0x20;
inline constexpr ULONG RTL_QUERY_REGISTRY_DELETE = 0x40;

using PRTL_QUERY_REGISTRY_ROUTINE = NTSTATUS (*)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                 ULONG ValueLength, PVOID Context, PVOID EntryContext);

// A table ends with an entry whose QueryRoutine and Name are both null.
//
// A DIRECT entry stores the value at EntryContext: REG_SZ and REG_EXPAND_SZ into
// the UNICODE_STRING there (its buffer, or a new paged-pool buffer when Buffer
// is null); other data of at most 4 bytes as raw bytes; longer data into a
// buffer whose size the caller stored, negated, in the first LONG. A missing
// value takes the entry's default (DefaultType REG_NONE: no default).
struct RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PCWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

extern "C" {

void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
void RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
// Copies as much as fits in the destination's maximum length.
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
// STATUS_BUFFER_TOO_SMALL, nothing appended, when the result does not fit.
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source);
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source);
// Replaces the content with the digits (upper case, no leading zeros) in base
// 2, 8, 10 or 16 (0 means 10); terminated when there is room.
// STATUS_BUFFER_OVERFLOW when the digits do not fit, STATUS_INVALID_PARAMETER
// for another base.
NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String);
NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value);
// Each byte becomes the unit of the same value. AllocateDestinationString
// takes the buffer from the paged pool; RtlFreeUnicodeString returns it.
NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString);
void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive);
WCHAR RtlUpcaseUnicodeChar(WCHAR SourceCharacter);

// Registry helpers, PASSIVE_LEVEL only. Paths are absolute ("\Registry\...")
// for RTL_REGISTRY_ABSOLUTE, or relative to the named root.
NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PCWSTR Path);
NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PCWSTR Path);
NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType, PVOID ValueData,
                               ULONG ValueLength);
NTSTATUS RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName);
NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                PVOID Environment);

}  // extern "C"
