/*
 * Declares the constants, structures and functions through which driver code reaches registry keys
 * and files. A caller fills an OBJECT_ATTRIBUTES with a name, passes it to a create or open call
 * to get a handle, uses that handle in the query, read or set calls and ends with ZwClose.
 * Registry queries return variable-length records whose trailing array is declared with one
 * element, so buffer sizes must be worked out from the lengths and not from sizeof.
 */
#pragma once
// Handle-based services: registry keys, files, and closing handles.
// PASSIVE_LEVEL only.
#include "platform/nt/io.h"

inline constexpr ULONG OBJ_INHERIT = 0x02;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_OPENIF = 0x80;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;

// Holds pointers, not copies, so the name must stay valid while the structure is in use.
// ZwCreateFile reads only ObjectName and expects the full path there; it does not consult
// RootDirectory or Attributes.
struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

// Sets all six fields, so the structure may be uninitialised beforehand.
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING n, ULONG a, HANDLE r, PVOID s) {
  p->Length = sizeof(OBJECT_ATTRIBUTES);
  p->RootDirectory = r;
  p->Attributes = a;
  p->ObjectName = n;
  p->SecurityDescriptor = s;
  p->SecurityQualityOfService = nullptr;
}

inline constexpr ACCESS_MASK DELETE = 0x00010000;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
// A combination of bits: 0x19 is 0x10 + 0x08 + 0x01, and so includes KEY_ENUMERATE_SUB_KEYS and
// KEY_QUERY_VALUE.
inline constexpr ACCESS_MASK KEY_READ = 0x20019;
// The low bits, 0x04 + 0x02, are KEY_CREATE_SUB_KEY and KEY_SET_VALUE.
inline constexpr ACCESS_MASK KEY_WRITE = 0x20006;
// Contains every bit of KEY_READ and KEY_WRITE.
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
inline constexpr ULONG REG_OPTION_VOLATILE = 1;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};
enum KEY_INFORMATION_CLASS { KeyBasicInformation = 0 };

// Name starts at byte 12 and runs for NameLength bytes with no terminator to rely on; a
// three-character name has length 6.
struct KEY_VALUE_BASIC_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
};
// Carries name and data in one record. DataOffset counts bytes from the start of the structure, so
// the data is found through it and not by assuming it follows the name directly.
struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;
  ULONG DataLength;
  ULONG NameLength;
  WCHAR Name[1];
};
// Data starts at byte 12, while sizeof is 16 because of padding. A value of 10 bytes therefore
// needs 12 + 10 = 22 bytes.
struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
// Name starts at byte 16; the 8-byte alignment of LastWriteTime pads sizeof to 24.
struct KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;
  ULONG TitleIndex;
  ULONG NameLength;
  WCHAR Name[1];
};

inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ULONG FILE_SHARE_READ = 0x01;
inline constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x80;
// The one disposition ZwCreateFile accepts; others get STATUS_ACCESS_DENIED.
inline constexpr ULONG FILE_OPEN = 0x01;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
inline constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x40;

// Keeps the Windows number for this class. ZwQueryInformationFile rejects other values.
enum FILE_INFORMATION_CLASS { FileStandardInformation = 5 };

// Takes 24 bytes with padding, the least Length that ZwQueryInformationFile accepts. Both flags
// come back as 0 there, since it starts from a zeroed structure and sets only the sizes and the
// link count.
struct FILE_STANDARD_INFORMATION {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  ULONG NumberOfLinks;
  BOOLEAN DeletePending;
  BOOLEAN Directory;
};

using PIO_APC_ROUTINE = void (*)(PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, ULONG Reserved);

extern "C" {

// Handles from the create and open calls below are given back here, keys and files alike.
NTSTATUS ZwClose(HANDLE Handle);

// Creates the last component of the name (its parent must exist) or opens it.
// A volatile key may only have volatile subkeys.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                     ULONG TitleIndex, PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition);
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
// The key must have no subkeys.
NTSTATUS ZwDeleteKey(HANDLE KeyHandle);
NTSTATUS ZwFlushKey(HANDLE KeyHandle);
// DataSize is in bytes, so for string data it is twice the number of WCHARs, including a
// terminator if one is to be stored.
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize);
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName);
// Information queries: STATUS_BUFFER_TOO_SMALL when not even the fixed part
// fits, STATUS_BUFFER_OVERFLOW when the fixed part fits but not all of it
// (the fixed part is filled); ResultLength is always the full size.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength);
// Values in the order they were first set; STATUS_NO_MORE_ENTRIES past the last.
NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, PULONG ResultLength);

// Files under "\SystemRoot", read only; names match without regard to case.
NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                      ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                      ULONG EaLength);
NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                ULONG Length, FILE_INFORMATION_CLASS FileInformationClass);
// Without a ByteOffset the read continues where the last one on this handle ended. The event, APC
// and key arguments are not used: the read is complete when the call returns.
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                    PULONG Key);

}  // extern "C"
