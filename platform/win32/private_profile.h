#pragma once
// The private-profile (INI file) calls. A file name without a '/' names a file in the
// Windows directory (windows_directory.h); any other name is used as the path it is.
// Section and key names compare without regard to case. Strings are 8-bit (UTF-8 here).
#include "platform/win32/windef.h"

namespace win32 {

// Copies a value, or with key == nullptr the section's key names, or with
// section == nullptr all section names (each ended by a zero, the list by a second one)
// into buffer. A missing value gives def (trailing blanks removed). Returns the count of
// characters copied without the terminating zero; a value cut to fit returns size - 1, a
// cut list size - 2.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def,
                               char* buffer, DWORD size, const char* file);

// The value read as a decimal number (sign and leading digits); def when the key is
// missing or does not start with a number.
UINT GetPrivateProfileIntA(const char* section, const char* key, INT def, const char* file);

// All section names, as GetPrivateProfileStringA with section == nullptr.
DWORD GetPrivateProfileSectionNamesA(char* buffer, DWORD size, const char* file);

// Writes value under key, creating section and key as needed. value == nullptr deletes
// the key, key == nullptr deletes the whole section; section == nullptr only flushes
// (nothing is cached here). FALSE with the last error set when the file cannot be
// written: a read-only file (no write bit), a missing or unwritable directory.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file);

}  // namespace win32
